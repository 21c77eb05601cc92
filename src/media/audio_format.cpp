/*
 * Implements the audio format value: copying, classification, byte arithmetic, comparison, log
 * text and JSON. Copies clone the codec parameters, while the setters and the value constructor
 * take the given object as it is. Sizes come from the sample traits row of the codec type, which
 * is all zero for types that are not PCM. Both JSON readers fill codec type, rate and channels
 * first and the parameters second, because the codec type decides which parameter class is
 * created.
 */
#include "media/audio_format.h"

#include <utility>

#include "foundation/json/field_kinds.h"
#include "foundation/json/json_value.h"
#include "media/audio_sample_traits.h"

namespace media {
namespace {

CodecParametersPtr CloneOrEmpty(const CodecParametersPtr& parameters) {
  return parameters ? parameters->Clone() : nullptr;
}

// The members of the JSON form beside the parameters. Absent, unreadable or outside the bounds:
// 0; a "CodecType" text that names no codec type reads as Undefined as well.
struct FormatMembers {
  AudioCodecType CodecType = AudioCodecType::Undefined;
  uint32_t SampleFreq = 0;
  uint32_t NumChans = 0;

  // The bounds become part of the table, so a table serves just the bounds it was made with.
  static JSON::FieldTable<FormatMembers> MakeFields(const StoredFormatBounds& bounds) {
    return {
        JSON::Field(L"CodecType", &FormatMembers::CodecType, AudioCodecType::Undefined,
                    JSON::MakeNameCodec<AudioCodecType>(&GetAudioCodecTypeName, &GetAudioCodecTypeByName)),
        JSON::BoundedField(L"SampleFreq", &FormatMembers::SampleFreq, 0u, bounds.sampleFreq),
        JSON::BoundedField(L"NumChans", &FormatMembers::NumChans, 0u, bounds.numChans),
    };
  }

  // The members within the whole range of their types, read by FromJson as well.
  static const JSON::FieldTable<FormatMembers>& Fields() {
    // Built on the first call and kept; the language makes this initialisation happen once even
    // when threads race for it.
    static const JSON::FieldTable<FormatMembers> table = MakeFields(StoredFormatBounds{});
    return table;
  }

  // The table of `bounds`: the shared one for the default bounds, else one made for this read.
  static bool Read(FormatMembers& members, const JSON::Value& json, const StoredFormatBounds& bounds) {
    // Default bounds are the usual case for FromJson and reuse the shared table. Other bounds get
    // a temporary table that lives until the read has returned.
    if (bounds == StoredFormatBounds{}) return Fields().Read(members, json);
    return MakeFields(bounds).Read(members, json);
  }
};

// A value that is not an object has no members at all.
const JSON::Value* FindCodecPars(const JSON::Value& json) {
  return json.GetType() == JSON::ValueType::Object ? json.FindMember(L"CodecPars") : nullptr;
}

}  // namespace

AudioFormat::AudioFormat(AudioCodecType type, uint32_t sampleFreq, uint32_t numChans,
                         CodecParametersPtr parameters) noexcept
    : MediaFormat(MediaType::Audio),
      _codecType(type),
      _sampleFreq(sampleFreq),
      _numChans(numChans),
      _parameters(std::move(parameters)) {}

// Cloning keeps the two formats independent: a later change inside one parameter object does not
// show in the other.
AudioFormat::AudioFormat(const AudioFormat& other)
    : MediaFormat(other),
      _codecType(other._codecType),
      _sampleFreq(other._sampleFreq),
      _numChans(other._numChans),
      _parameters(CloneOrEmpty(other._parameters)) {}

AudioFormat& AudioFormat::operator=(const AudioFormat& other) {
  if (this != &other) {
    MediaFormat::operator=(other);
    _codecType = other._codecType;
    _sampleFreq = other._sampleFreq;
    _numChans = other._numChans;
    _parameters = CloneOrEmpty(other._parameters);
  }
  return *this;
}

// The moved-from format keeps its fields but gives up its parameters: nothing ends up shared.
AudioFormat::AudioFormat(AudioFormat&& other) noexcept
    : MediaFormat(other),
      _codecType(other._codecType),
      _sampleFreq(other._sampleFreq),
      _numChans(other._numChans),
      _parameters(std::move(other._parameters)) {}

// This format lets go of its old parameters and takes over the other's without a clone; the source
// keeps its codec type, rate and channels.
AudioFormat& AudioFormat::operator=(AudioFormat&& other) noexcept {
  if (this != &other) {
    MediaFormat::operator=(other);
    _codecType = other._codecType;
    _sampleFreq = other._sampleFreq;
    _numChans = other._numChans;
    _parameters = std::move(other._parameters);
  }
  return *this;
}

void AudioFormat::SetCodecParameters(CodecParametersPtr parameters) noexcept {
  _parameters = std::move(parameters);
}

// Replaces all four values together; a null pointer drops the old parameters. The media type stays
// as it was.
void AudioFormat::Set(AudioCodecType type, uint32_t sampleFreq, uint32_t numChans,
                      CodecParametersPtr parameters) noexcept {
  _codecType = type;
  _sampleFreq = sampleFreq;
  _numChans = numChans;
  _parameters = std::move(parameters);
}

bool AudioFormat::IsPcm() const noexcept {
  return _mediaType == MediaType::Audio && IsPcmAudioCodecType(_codecType);
}
bool AudioFormat::IsPcmFloat() const noexcept {
  return _mediaType == MediaType::Audio && IsPcmFloatAudioCodecType(_codecType);
}
bool AudioFormat::IsPcmInterleaved() const noexcept {
  return _mediaType == MediaType::Audio && IsPcmInterleavedAudioCodecType(_codecType);
}
bool AudioFormat::IsPcmPlanar() const noexcept {
  return _mediaType == MediaType::Audio && IsPcmPlanarAudioCodecType(_codecType);
}
bool AudioFormat::IsCompressed() const noexcept {
  return _mediaType == MediaType::Audio && IsCompressedAudioCodecType(_codecType);
}
// Sets no upper limit on rate or channels; IsWithinBufferLimits is the separate test for that.
bool AudioFormat::IsValid() const noexcept {
  return _mediaType == MediaType::Audio && IsValidAudioCodecType(_codecType) && _sampleFreq != 0 &&
         _numChans != 0;
}

// Counts one sample of every channel, whatever the layout: 16-bit stereo gives 2 x 2 = 4 for
// PCM16Fixed and PCM16FixedP alike. A caller that divides by the result must test for 0 first.
uint32_t AudioFormat::GetFrameSizeBytes() const noexcept {
  return GetAudioSampleTraits(_codecType).BytesPerSample * _numChans;
}

uint64_t AudioFormat::GetSizeBytesForDurationMs(uint64_t milliseconds) const noexcept {
  if (!IsPcmAudioCodecType(_codecType)) return 0;
  const uint64_t bytesPerSample = GetAudioSampleTraits(_codecType).BytesPerSample;
  // Dividing last keeps the fraction until the end. For 4 ms of 16-bit stereo at 44100 Hz, 4 x 2 x
  // 2 x 44100 / 1000 = 705.6 becomes 705, which is 176 frames and 1 byte;
  // GetFrameSizeRemainderBytes gives that 1.
  return milliseconds * bytesPerSample * _numChans * _sampleFreq / 1000;
}

uint64_t AudioFormat::GetFrameSizeRemainderBytes(uint64_t bytes) const noexcept {
  const uint32_t frameSize = GetFrameSizeBytes();
  return frameSize != 0 ? bytes % frameSize : 0;
}

bool AudioFormat::IsEqual(const AudioFormat& other) const {
  if (_mediaType != other._mediaType || _codecType != other._codecType ||
      _sampleFreq != other._sampleFreq || _numChans != other._numChans) {
    return false;
  }
  // With one side missing, the formats are equal only if the other is missing too. Past this line
  // both pointers can be dereferenced.
  if (!_parameters || !other._parameters) return !_parameters && !other._parameters;
  return _parameters->Equals(*other._parameters);
}

std::wstring AudioFormat::ToString() const {
  if (!IsValidAudioCodecType(_codecType)) return {};
  std::wstring text;
  if (IsPcmAudioCodecType(_codecType)) {
    // The PCM text is built from the traits and not from the name table, so it reads the same
    // while the media library is not started. 8-bit types show as LSB-first, since their rows have
    // the MSB flag off.
    const AudioSampleTraits& traits = GetAudioSampleTraits(_codecType);
    text = L"PCM " + std::to_wstring(traits.BitsPerSample) + L"bit ";
    text += traits.IsFloat ? L"float" : L"fixed";
    text += traits.IsMsbFirst ? L" MSB-first" : L" LSB-first";
    text += traits.IsPlanar ? L" planar" : L" interleaved";
  } else {
    // This trailing space and the leading one before the rate make the two spaces in "OPUS
    // 48000Hz".
    text = std::wstring(GetAudioCodecTypeName(_codecType)) + L" ";
  }
  text += L" " + std::to_wstring(_sampleFreq) + L"Hz ";
  if (_numChans == 1) {
    text += L"mono";
  } else if (_numChans == 2) {
    text += L"stereo";
  } else {
    text += std::to_wstring(_numChans) + L" chans";
  }
  if (_parameters) {
    const std::wstring parameters = _parameters->ToString();
    // Parameters whose text is empty add no colon.
    if (!parameters.empty()) text += L": " + parameters;
  }
  return text;
}

void AudioFormat::ToJson(JSON::Value& json) const {
  // The name comes from the published table, so while the media library is not started the text
  // written is "Undefined" whatever the type.
  json[L"CodecType"].SetString(std::wstring(GetAudioCodecTypeName(_codecType)));
  json[L"SampleFreq"].SetUInt32(_sampleFreq);
  json[L"NumChans"].SetUInt32(_numChans);
  if (_parameters) {
    JSON::Value& member = json[L"CodecPars"];
    member.MakeObject();
    _parameters->ToJson(member);
  }
}

bool AudioFormat::FromJson(const JSON::Value& json) {
  (void)_readMembers(json, StoredFormatBounds{});  // what cannot be read is 0; only the parameters decide
  return _readParameters(json);
}

bool AudioFormat::FromStoredJson(const JSON::Value& json, const StoredFormatBounds& bounds) {
  // Must run before _readParameters, which creates the parameter object for the codec type set
  // here.
  const bool membersRead = _readMembers(json, bounds);
  const JSON::Value* parameters = FindCodecPars(json);
  const bool parametersAreObject = parameters == nullptr || parameters->GetType() == JSON::ValueType::Object;
  // _readParameters stands first so that it runs even when another check has failed; the old
  // parameters are then replaced in every case.
  return _readParameters(json) && membersRead && parametersAreObject;
}

bool AudioFormat::_readMembers(const JSON::Value& json, const StoredFormatBounds& bounds) {
  FormatMembers members;
  const bool read = FormatMembers::Read(members, json, bounds);
  // The fields are overwritten even when the read failed, so no value of the former format
  // survives.
  _codecType = members.CodecType;
  _sampleFreq = members.SampleFreq;
  _numChans = members.NumChans;
  return read;
}

bool AudioFormat::_readParameters(const JSON::Value& json) {
  // Dropped before the early returns, so a format without a "CodecPars" member ends up with none.
  _parameters.reset();
  const JSON::Value* member = FindCodecPars(json);
  if (member == nullptr) return true;
  _parameters = CodecParameters::Create(_codecType);
  // A codec type without a parameter class ignores the member, and that is no failure.
  if (!_parameters) return true;
  return _parameters->FromJson(*member);
}

AudioFormatPtr MakeSharedAudioFormatCopy(const AudioFormat& format) {
  return std::make_shared<AudioFormat>(format);
}

}  // namespace media
