/*
 * Makes the default settings object for a codec type and supplies the neutral behaviour that
 * parameter classes inherit where they override nothing.
 */
#include "media/codecs/codec_parameters.h"

#include <typeinfo>

#include "media/codecs/compressed_pcm/compressed_pcm_audio_codec_parameters.h"
#include "media/codecs/g726/g726_audio_codec_parameters.h"
#include "media/codecs/mpeg/mpeg_audio_codec_parameters.h"
#include "media/codecs/opus/opus_audio_codec_parameters.h"

namespace media {

std::shared_ptr<CodecParameters> CodecParameters::Create(AudioCodecType type) {
  // Each parameter class adds the case of its codec type here.
  switch (type) {
    case AudioCodecType::MP2:
      return std::make_shared<Mp2AudioCodecParameters>();
    case AudioCodecType::MP3:
      return std::make_shared<Mp3AudioCodecParameters>();
    case AudioCodecType::OPUS:
      return std::make_shared<OpusAudioCodecParameters>();
    case AudioCodecType::CompressedPCM:
      return std::make_shared<CompressedPcmAudioCodecParameters>();
    case AudioCodecType::G726:
      return std::make_shared<G726AudioCodecParameters>();
    // A type without a case yields null, so callers must test the pointer before using it.
    default:
      return nullptr;
  }
}

bool CodecParameters::Equals(const CodecParameters& other) const {
  // typeid on these references compares the dynamic classes, so a subclass differs from its
  // parent. Field values play no part: a class with settings must override this, or differing
  // settings compare equal.
  return typeid(*this) == typeid(other);
}

bool CodecParameters::IsValid(const AudioFormat&) const { return true; }

void CodecParameters::ToJson(JSON::Value&) const {}

bool CodecParameters::FromJson(const JSON::Value&) { return true; }

std::wstring CodecParameters::ToString() const { return {}; }

}  // namespace media
