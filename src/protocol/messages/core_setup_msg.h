#pragma once
// "setup": a peer's audio channels and RTP parameters, the core of the set-up, login and connect
// messages of the server protocol. Per-channel entries travel under indexed keys ("gain-in-0",
// "chan-name-12") with one "max-chans" count.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/json/field_table.h"
#include "links/json_msg/table_msg.h"
#include "media/audio_codec_type.h"
#include "media/codecs/codec_parameters.h"
#include "protocol/stream/rtp_io_sync_params.h"
#include "protocol/stream/rtp_stream_enums.h"

namespace Network::Quorvel::Core {

class JsonMsgBasicSetup : public TableMsg<JsonMsgBasicSetup> {
 public:
  static constexpr const wchar_t* kType = L"setup";
  // The highest "max-chans" a reader accepts; a larger or negative one refuses the message.
  static constexpr int32_t kMaxChannels = 1024;

  JsonMsgBasicSetup() : TableMsg(kType) {}

  uint32_t SamplingRate = 0;
  std::optional<bool> Enabled;
  std::optional<StreamingProtocol> StreamingProtocolValue;  // "streaming-protocol"
  std::optional<bool> DisablePacketPipe;
  std::optional<uint32_t> ChanMask;
  std::wstring BuildVer;
  std::wstring BuildDate;
  std::wstring HwFirmware;
  std::wstring FpFirmware;
  std::optional<media::AudioCodecType> RtpAudioCodecType;
  // Parameters of a compressed codec; none for the others.
  std::shared_ptr<media::CodecParameters> RtpAudioCodecParams;
  std::optional<RtpIoSyncParams> RtpIoSyncProfile;
  std::optional<uint32_t> RtpAudioDataLength;  // milliseconds
  // Per channel, each list independent of the others.
  std::vector<std::optional<float>> GainIn;
  std::vector<std::optional<float>> GainOut;
  std::vector<bool> MuteIn;
  std::vector<bool> MuteOut;
  std::vector<std::optional<std::wstring>> ChanId;
  std::vector<std::optional<std::wstring>> ChanName;
  std::vector<std::optional<uint32_t>> TestMode;  // ChannelTestMode numbers
  std::vector<std::optional<bool>> ChanEnabled;
  std::wstring DeviceName;  // written only when not empty
  std::optional<float> NominalLevel;
  std::optional<float> LevelOverflow;
  std::optional<float> SilenceAudioThr;
  std::optional<uint32_t> SilenceCountThr;
  std::optional<uint32_t> RtpDelayMax;
  std::optional<uint32_t> RtpDelay;
  std::optional<uint32_t> StretchBufferTypeValue;  // "stretch-buffer-type", a StretchBufferType number
  std::wstring Errors;
  std::optional<bool> UseOwnRtpQueueParams;

  static const JSON::FieldTable<JsonMsgBasicSetup>& Fields();

 protected:
  // For the messages that extend the set-up with keys of their own.
  explicit JsonMsgBasicSetup(std::wstring type) : TableMsg(std::move(type)) {}
};

}  // namespace Network::Quorvel::Core
