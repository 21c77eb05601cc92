#pragma once
// Base of the setting objects of compressed codecs (Opus application and frame size, the sample
// type of compressed PCM, ...). A format carries one through a shared pointer; copying a format
// clones it. Values without locks: one thread at a time.

#include <memory>
#include <string>

#include "media/audio_codec_type.h"

namespace JSON {
class Value;
}

namespace media {

class AudioFormat;
class Mp2AudioCodecParameters;
class Mp3AudioCodecParameters;
class OpusAudioCodecParameters;
class CompressedPcmAudioCodecParameters;
class G726AudioCodecParameters;

class CodecParameters {
 public:
  // A new object with the class's defaults for the codec types that have a parameter class; an
  // empty pointer for every other type (which then has no parameters).
  static std::shared_ptr<CodecParameters> Create(AudioCodecType type);

  virtual ~CodecParameters() = default;

  // True when `other` is of the same concrete class; classes that compare fields override it.
  virtual bool Equals(const CodecParameters& other) const;
  // Whether the parameters suit `format` (the format that carries, or is to carry, them).
  virtual bool IsValid(const AudioFormat& format) const;
  // A deep copy in a new shared pointer; nothing is shared with this object.
  virtual std::shared_ptr<CodecParameters> Clone() const = 0;
  // Adds the members to `json` (an object; not cleared first). The base writes nothing.
  virtual void ToJson(JSON::Value& json) const;
  // Reads the members of `json`. Optional members fall back to defaults; a required member that
  // is absent throws JSON::Exception to the caller. False when a value is unacceptable; the
  // object may have changed by then. The base reads nothing.
  virtual bool FromJson(const JSON::Value& json);
  // One line without trailing separator; the base gives the empty text.
  virtual std::wstring ToString() const;

  // Down-casts: each class answers both forms of its own with itself; null otherwise.
  virtual const Mp2AudioCodecParameters* AsMp2() const { return nullptr; }
  virtual Mp2AudioCodecParameters* AsMp2() { return nullptr; }
  virtual const Mp3AudioCodecParameters* AsMp3() const { return nullptr; }
  virtual Mp3AudioCodecParameters* AsMp3() { return nullptr; }
  virtual const OpusAudioCodecParameters* AsOpus() const { return nullptr; }
  virtual OpusAudioCodecParameters* AsOpus() { return nullptr; }
  virtual const CompressedPcmAudioCodecParameters* AsCompressedPcm() const { return nullptr; }
  virtual CompressedPcmAudioCodecParameters* AsCompressedPcm() { return nullptr; }
  virtual const G726AudioCodecParameters* AsG726() const { return nullptr; }
  virtual G726AudioCodecParameters* AsG726() { return nullptr; }

 protected:
  CodecParameters() = default;
  CodecParameters(const CodecParameters&) = default;
  CodecParameters& operator=(const CodecParameters&) = default;
};

using CodecParametersPtr = std::shared_ptr<CodecParameters>;

}  // namespace media
