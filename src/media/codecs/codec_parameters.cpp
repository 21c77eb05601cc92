#include "media/codecs/codec_parameters.h"

#include <typeinfo>

namespace media {

std::shared_ptr<CodecParameters> CodecParameters::Create(AudioCodecType type) {
  // Each parameter class adds the case of its codec type here.
  switch (type) {
    default:
      return nullptr;
  }
}

bool CodecParameters::Equals(const CodecParameters& other) const {
  return typeid(*this) == typeid(other);
}

bool CodecParameters::IsValid(const AudioFormat&) const { return true; }

void CodecParameters::ToJson(JSON::Value&) const {}

bool CodecParameters::FromJson(const JSON::Value&) { return true; }

std::wstring CodecParameters::ToString() const { return {}; }

}  // namespace media
