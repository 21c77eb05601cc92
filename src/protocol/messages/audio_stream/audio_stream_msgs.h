#pragma once
// The audio-stream family: what a server and its audio clients exchange about streams (an audio
// client's login to a stream, the stream's parameters, a level meter's login, the RTP end point
// to send to, and a client's receive-buffer statistics). Field tables; only the envelope fails
// them. Numbers are written as they are held, signed ones signed.

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/errors/err_info.h"
#include "foundation/json/field_table.h"
#include "links/json_msg/table_msg.h"
#include "protocol/stream/rtp_queue_params.h"

namespace Network::Quorvel {

class JsonMsgAudioLogin final : public TableMsg<JsonMsgAudioLogin> {
 public:
  static constexpr const wchar_t* kType = L"audio-login";
  JsonMsgAudioLogin() : TableMsg(kType) {}

  std::wstring StreamId;
  uint32_t Channels = 1;  // kept when absent or unreadable
  int32_t OverriddenRecvDelay = 0;
  int32_t OverriddenRecvDelayMax = 0;

  static const JSON::FieldTable<JsonMsgAudioLogin>& Fields();
};

class JsonMsgAudioConnect final : public TableMsg<JsonMsgAudioConnect> {
 public:
  static constexpr const wchar_t* kType = L"audio-connect";
  JsonMsgAudioConnect() : TableMsg(kType) {}

  int32_t RecvDelayMax = 0;
  int32_t RecvDelay = 0;
  int32_t SamplingRate = 0;  // Hz
  uint32_t Channels = 0;     // kept when absent or unreadable
  int32_t RtpAudioPacketLengthMs = 10;
  StretchBufferParams StretchBufParams;  // absent: type Default, no arguments

  static const JSON::FieldTable<JsonMsgAudioConnect>& Fields();
};

class JsonMsgVuLogin final : public TableMsg<JsonMsgVuLogin> {
 public:
  static constexpr const wchar_t* kType = L"vu-login";
  JsonMsgVuLogin() : TableMsg(kType) {}

  std::wstring StreamId;

  static const JSON::FieldTable<JsonMsgVuLogin>& Fields();
};

class JsonMsgSetRtpEndpoint final : public TableMsg<JsonMsgSetRtpEndpoint> {
 public:
  static constexpr const wchar_t* kType = L"set-rtp-endpoint";
  JsonMsgSetRtpEndpoint() : TableMsg(kType) {}

  std::wstring RtpAddr0;  // "rtp-addr0"
  std::wstring RtpAddr1;  // "rtp-addr1"
  int32_t RtpPort = 0;    // "rtp-port"
  // "sampling-rate" in Hz: set only as an unsigned 32-bit number.
  std::optional<uint32_t> SamplingRate;

  static const JSON::FieldTable<JsonMsgSetRtpEndpoint>& Fields();
};

// A client's receive-buffer statistics. Its members are read before the envelope, so they hold
// what was read even when the envelope then fails the message.
class JsonMsgStatistics final : public TableMsg<JsonMsgStatistics> {
 public:
  static constexpr const wchar_t* kType = L"statistics";
  JsonMsgStatistics() : TableMsg(kType) {}

  std::optional<uint64_t> MinRtpBufferFullness;
  std::optional<float> AvgRtpBufferFullness;
  std::optional<uint64_t> MaxRtpBufferFullness;

  ErrInfo Deserialize(const JSON::Value& source) override;

  static const JSON::FieldTable<JsonMsgStatistics>& Fields();
};

}  // namespace Network::Quorvel
