#include "ingest/server/server_value_bounds.h"

#include <cmath>

#include "foundation/json/json_value.h"
#include "foundation/text/format.h"
#include "links/json_tcp/json_frame_reader.h"
#include "links/redundancy_enums.h"
#include "media/codecs/codec_format_check.h"
#include "net/rtp/rtp_header.h"
#include "protocol/stream/rtp_io_info.h"

namespace QorIngest {

namespace {

using Network::Quorvel::Core::JsonMsgBasicConnect;
using Network::Quorvel::Core::JsonMsgBasicSetup;

// A value text longer than this is cut in the refusal line: a hostile description may be long.
constexpr size_t kMaxValueText = 200;

ServerValueRefusal Refuse(std::wstring key, std::wstring value, std::wstring reason) {
  if (value.size() > kMaxValueText) value = value.substr(0, kMaxValueText) + L"...";
  return {std::move(key), std::move(value), std::move(reason)};
}

std::wstring Number(uint64_t value) { return std::to_wstring(value); }

std::wstring ParamsText(const media::CodecParameters& parameters) {
  JSON::Value json;
  json.MakeObject();
  parameters.ToJson(json);
  return json.ToString();
}

std::optional<ServerValueRefusal> CheckGains(const std::vector<std::optional<float>>& gains, uint32_t channels,
                                             const wchar_t* prefix) {
  const size_t count = std::min<size_t>(channels, gains.size());
  for (size_t i = 0; i < count; ++i) {
    if (!gains[i].has_value()) continue;
    const float gain = *gains[i];
    // NaN fails both comparisons.
    if (!kGainDbBound.Contains(gain)) {
      return Refuse(prefix + std::to_wstring(i), FormatWString(L"%g", static_cast<double>(gain)),
                    FormatWString(L"is no gain of %g to %g dB", static_cast<double>(kGainDbBound.min),
                                  static_cast<double>(kGainDbBound.max)));
    }
  }
  return std::nullopt;
}

std::optional<ServerValueRefusal> CheckDelays(const JsonMsgBasicSetup& setup, const IngestStateInfo& state) {
  if (!setup.RtpDelay && !setup.RtpDelayMax) return std::nullopt;
  const uint32_t delay = setup.RtpDelay.value_or(state.rtp_queue_params.RecvDelay);
  const uint32_t delayMax = setup.RtpDelayMax.value_or(state.rtp_queue_params.RecvDelayMax);
  if (!kRecvDelayMsBound.Contains(delayMax)) {
    return Refuse(L"rtp-delay-max", Number(delayMax), FormatWString(L"is above %u ms", kRecvDelayMsBound.max));
  }
  if (delay > delayMax) {
    // The key the message carries is the one named.
    if (setup.RtpDelay) return Refuse(L"rtp-delay", Number(delay), FormatWString(L"is above rtp-delay-max %u ms", delayMax));
    return Refuse(L"rtp-delay-max", Number(delayMax), FormatWString(L"is below rtp-delay %u ms", delay));
  }
  return std::nullopt;
}

std::wstring FormatText(const media::AudioFormat& format) {
  return FormatWString(L"%ls at %u Hz with %u channel(s)",
                       std::wstring(media::GetAudioCodecTypeName(format.GetCodecType())).c_str(),
                       format.GetSampleFreq(), format.GetNumChans());
}

// The stream the record's format becomes with the message's codec and the rate: the key that
// made it one the codec cannot run. `rateKey` names the rate when the message set it.
std::optional<ServerValueRefusal> CheckFormat(const JsonMsgBasicSetup& setup, const IngestStateInfo& state,
                                              uint32_t sampleRate, uint32_t channels, const wchar_t* rateKey) {
  const bool setsCodec = setup.RtpAudioCodecType.has_value() || setup.RtpAudioCodecParams != nullptr;
  if (!setsCodec && rateKey == nullptr) return std::nullopt;
  media::AudioFormat format = state.RtpFormat;
  format.SetSampleFreq(sampleRate);
  format.SetNumChans(channels);
  if (setup.RtpAudioCodecType) format.SetCodecType(*setup.RtpAudioCodecType);
  if (setup.RtpAudioCodecParams) format.SetCodecParameters(setup.RtpAudioCodecParams->Clone());

  if (setup.RtpAudioCodecType && !media::IsValidAudioCodecType(*setup.RtpAudioCodecType)) {
    return Refuse(L"rtp-audio-codec-type", std::wstring(media::GetAudioCodecTypeName(*setup.RtpAudioCodecType)),
                  L"names no codec");
  }
  // Before a connect has given a rate there is no stream to check; the connect checks it.
  if (sampleRate == 0 && rateKey == nullptr) return std::nullopt;
  if (!kSampleRateBound.Contains(sampleRate)) {
    return Refuse(rateKey != nullptr ? rateKey : L"sampling-rate", Number(sampleRate),
                  FormatWString(L"is outside %u..%u Hz", kSampleRateBound.min, kSampleRateBound.max));
  }
  if (!media::IsCompressedAudioCodecType(format.GetCodecType()) || media::IsCompressedFormatRunnable(format)) {
    return std::nullopt;
  }
  const std::wstring reason = L"is no description the codec runs: " + FormatText(format);
  if (setup.RtpAudioCodecParams != nullptr) {
    return Refuse(L"rtp-audio-codec-params", ParamsText(*setup.RtpAudioCodecParams), reason);
  }
  if (setup.RtpAudioCodecType) {
    return Refuse(L"rtp-audio-codec-type", std::wstring(media::GetAudioCodecTypeName(*setup.RtpAudioCodecType)),
                  format.GetCodecParameters() == nullptr ? L"comes without rtp-audio-codec-params" : reason);
  }
  return Refuse(rateKey, Number(sampleRate), L"is no rate the codec runs: " + FormatText(format));
}

// Over RtpOverTcp each RTP packet travels as one binary frame of the server's link, which holds
// kMaxBinaryPayload bytes: a stream whose packets are larger would send none of them. Checked
// when the message sets something the packet size follows; the key named is the first of them
// it sets. Runs after CheckFormat, on a stream that codec can run.
std::optional<ServerValueRefusal> CheckBinaryFrame(const JsonMsgBasicSetup& setup, const IngestStateInfo& state,
                                                   uint32_t sampleRate, uint32_t channels, const wchar_t* rateKey) {
  Network::RtpIoInfo stream;
  stream.UseTcp = setup.StreamingProtocolValue.value_or(state.StreamingProtocol) == ::StreamingProtocol::RtpOverTcp;
  if (!stream.UseTcp || sampleRate == 0) return std::nullopt;
  stream.RtpFormat = state.RtpFormat;
  stream.RtpFormat.SetSampleFreq(sampleRate);
  stream.RtpFormat.SetNumChans(channels);
  if (setup.RtpAudioCodecType) stream.RtpFormat.SetCodecType(*setup.RtpAudioCodecType);
  if (setup.RtpAudioCodecParams) stream.RtpFormat.SetCodecParameters(setup.RtpAudioCodecParams->Clone());
  stream.RtpAudioDataLength = setup.RtpAudioDataLength.value_or(state.RtpAudioPacketLengthMs);
  const uint64_t packetBytes = Network::kRtpHeaderSize + stream.GetMaxPayloadLength();
  if (packetBytes <= Network::kMaxBinaryPayload) return std::nullopt;

  std::wstring key;
  std::wstring value;
  if (setup.RtpAudioDataLength) {
    key = L"rtp-audio-data-length";
    value = Number(*setup.RtpAudioDataLength);
  } else if (setup.StreamingProtocolValue) {
    key = L"streaming-protocol";
    value = std::wstring(StreamingProtocolToName(*setup.StreamingProtocolValue));
  } else if (rateKey != nullptr) {
    key = rateKey;
    value = Number(sampleRate);
  } else if (setup.RtpAudioCodecType) {
    key = L"rtp-audio-codec-type";
    value = std::wstring(media::GetAudioCodecTypeName(*setup.RtpAudioCodecType));
  } else if (setup.RtpAudioCodecParams) {
    key = L"rtp-audio-codec-params";
    value = ParamsText(*setup.RtpAudioCodecParams);
  } else {
    return std::nullopt;  // the message changes nothing the packet size follows
  }
  return Refuse(std::move(key), std::move(value),
                FormatWString(L"makes RTP packets of %llu bytes over RtpOverTcp, above the link's binary frame of %zu",
                              static_cast<unsigned long long>(packetBytes), Network::kMaxBinaryPayload));
}

std::optional<ServerValueRefusal> CheckSetupKeys(const JsonMsgBasicSetup& setup, const IngestStateInfo& state,
                                                 uint32_t sampleRate, uint32_t channels, const wchar_t* rateKey) {
  if (auto refusal = CheckGains(setup.GainIn, channels, L"gain-in-")) return refusal;
  if (auto refusal = CheckGains(setup.GainOut, channels, L"gain-out-")) return refusal;
  if (setup.RtpAudioDataLength && !kRtpPacketLengthMsBound.Contains(*setup.RtpAudioDataLength)) {
    return Refuse(L"rtp-audio-data-length", Number(*setup.RtpAudioDataLength),
                  FormatWString(L"is outside %u..%u ms", kRtpPacketLengthMsBound.min, kRtpPacketLengthMsBound.max));
  }
  if (auto refusal = CheckDelays(setup, state)) return refusal;
  if (auto refusal = CheckFormat(setup, state, sampleRate, channels, rateKey)) return refusal;
  return CheckBinaryFrame(setup, state, sampleRate, channels, rateKey);
}

}  // namespace

std::optional<ServerValueRefusal> CheckConnectValues(const JsonMsgBasicConnect& connect, const IngestStateInfo& state,
                                                     uint32_t channels) {
  // A role or port outside the protocol's range would make an active server or an RTP
  // destination that does not exist.
  if (connect.RedundRole > static_cast<uint32_t>(Redundancy::ServerId::B)) {
    return Refuse(L"redund-role", Number(connect.RedundRole), L"names no server");
  }
  if (connect.RtpPort <= 0 || connect.RtpPort > 0xFFFF) {
    return Refuse(L"rtp-port", std::to_wstring(connect.RtpPort), L"is no port");
  }
  return CheckSetupKeys(connect, state, connect.SamplingRate, channels, L"sampling-rate");
}

std::optional<ServerValueRefusal> CheckSetupValues(const JsonMsgBasicSetup& setup, const IngestStateInfo& state,
                                                   uint32_t sampleRate, uint32_t channels) {
  return CheckSetupKeys(setup, state, sampleRate, channels, nullptr);
}

}  // namespace QorIngest
