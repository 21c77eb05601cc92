#pragma once
// Helpers shared by the media tests: JSON from a literal, an audio format made shared, and a fixture
// that holds one use of the media library (so names and pools exist) for the length of each test.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/json/json_parse.h"
#include "foundation/json/json_value.h"
#include "media/audio_format.h"
#include "media/impl/library_init_term.h"

namespace media {

inline JSON::Value ParseJson(std::wstring_view text) {
  JSON::Value json;
  EXPECT_TRUE(JSON::ParseText(text, json)) << std::wstring(text);
  return json;
}

inline AudioFormatPtr MakeAudioFormat(AudioCodecType type, uint32_t rate, uint32_t channels) {
  return std::make_shared<AudioFormat>(type, rate, channels);
}

class MediaLibraryTest : public testing::Test {
 protected:
  const impl::LibraryInitTerm _library;
};

}  // namespace media
