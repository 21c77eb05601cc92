#pragma once
// The parameters of the bidirectional RTP audio stream between a client (the ingest) and its
// active server: the stream description, the client's id, a receive and a send transport and
// the options the RTP media graph reads. Built by the ingest's audio controller from the stored
// records; storable as "ClientRtpParams".

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json/field_table.h"
#include "protocol/stream/rtp_io_info.h"
#include "storage/value.h"

namespace Network {
class IRtpPacketTransform;  // the sender's optional packet rewriter (RTP media graph)
}

namespace Quorvel::Core {

struct ClientRtpParams : Network::RtpIoInfo {
  ClientRtpParams() = default;
  ClientRtpParams(const ClientRtpParams&) = default;
  ClientRtpParams(ClientRtpParams&&) = default;
  ClientRtpParams& operator=(const ClientRtpParams&) = default;
  ClientRtpParams& operator=(ClientRtpParams&&) = default;
  virtual ~ClientRtpParams() = default;

  std::wstring Id;                          // the client's id
  Network::RtpTransportParams RecvTransport;  // local addresses, or the pipe from the link
  Network::RtpTransportParams SendTransport;  // the server's addresses, or the pipe to the link

  // Stream options for the RTP media graph; no JSON form carries them.
  int32_t OptionValue = 0;
  std::vector<std::optional<int32_t>> OptionList;
  bool SenderSyncSend = true;
  int32_t SenderQueueLength = 100;
  bool AutoReopen = false;            // self-reopening UDP sockets
  bool RecvResampleOnPull = false;
  bool SendResampleOnPull = false;
  std::shared_ptr<Network::IRtpPacketTransform> PacketTransform;
  bool AltSyncModeMapping = false;    // the receiver's variant mapping of sync schemes
  bool RecvEnabled = true;
  bool SendEnabled = true;

  // Equal stream description (transport block, versions, format, packet length, sync profile),
  // id, both transports and options; OptionValue and PacketTransform take no part.
  bool operator==(const ClientRtpParams& other) const;
  bool operator!=(const ClientRtpParams& other) const { return !(*this == other); }

  // Not over a pipe, and the receive or the send transport has no address set.
  virtual bool IsIncomplete() const noexcept;

  // "ServerIpAddress1/2" and "ClientIpAddress1/2" (a.b.c.d:port, empty when unset),
  // "RtpQueueParams" (the two delays; the stretch buffer always written as the default),
  // "RtpFormat", "RtpAudioDataLength" (when present), "UseTcp", "TcpAudioSendPipeId",
  // "TcpAudioRecvPipeId", "RtpIoSyncParams" (the effective resampler: the stored one for a PTP
  // scheme, else Bez6) and "RtpSyncProtocolVersion".
  void ToJson(JSON::Value& json) const;
  // Reads the members in a fixed order. A missing "RtpFormat" throws JSON::Exception ("key not
  // found in object{} for item access"), and an "RtpAudioDataLength" that is not an unsigned
  // 32-bit number throws the library's error; members read before keep their new values, and a
  // key storage treats the record as unreadable. Otherwise true: absent delays read 15 and 30,
  // an absent sync profile NoSync with resampler None, an absent sync protocol version 0.
  bool FromJson(const JSON::Value& json);

  static const JSON::FieldTable<ClientRtpParams>& Fields();
};

extern const std::wstring_view ClientRtpParamsTypeId;  // "ClientRtpParams"
using ClientRtpParamsValue = Storage::Value<ClientRtpParams, &ClientRtpParamsTypeId, true>;

// A new default value (the registry's factory for "ClientRtpParams"); null when memory runs out.
std::unique_ptr<Storage::ValueBase> CreateClientRtpParamsValue();

}  // namespace Quorvel::Core
