#pragma once
// The RTP manager exchanges multichannel PCM audio with a network audio unit as RTP over UDP.
// Its receive channels listen on one or two local addresses each; packets of all of them are
// aligned by sequence number in a window of packet slots, the manager locks onto the incoming
// stream and announces its clock (the extended timestamp of the newest packet) to its sync
// targets. On request it takes one packet per receive channel out of the window, and it stamps
// and sends one packet per send channel. The audio manager adds planes of 32-bit float samples.
//
// Threads: packets arrive on the socket loop's service thread; the audio and packet calls run on
// the caller's thread (the unit device calls them from its OnSync, on that same thread). Targets,
// channels, configuration and the send filter change only while no audio call and no packet
// delivery can run (before Init, after Stop).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/errors/err_info.h"
#include "net/packet.h"
#include "net/rtp/manager/rtp_manager_info.h"
#include "net/rtp/rtp_packet.h"
#include "net/sock_addr.h"
#include "net/sync/sync_source.h"

namespace Network {

class INetManager;
class RtpRecvChan;

// Where a receive channel hands every packet it receives (on the loop's service thread).
class IRtpReceiver {
 public:
  virtual ~IRtpReceiver() = default;
  virtual void OnRtpPacket(RtpRecvChan* channel, PacketPtr packet) = 0;
};

// Replaces what a send channel sends.
class IRtpSendFilter {
 public:
  virtual ~IRtpSendFilter() = default;
  // True: `packet` is sent unchanged. False: the packets put into `replacements` (empty on
  // entry) are sent through the channel instead. `packet` views the caller's packet, valid only
  // during the call: a filter that keeps it copies its bytes.
  virtual bool Filter(const RtpPacket& packet, std::vector<RtpPacket>& replacements) = 0;
};

// One optional packet per channel, in channel order. The list owns its packets: a received one
// goes back to its socket's pool when the list lets it go, so a caller that keeps one list and
// hands it to every call moves packets without making any.
using RtpPacketList = std::vector<PacketPtr>;

class IRtpManager : public ISyncSource {
 public:
  // Builds the channels of `info` in place of the current ones, opening their sockets. A receive
  // socket that cannot be opened fails Init with its error (unless it reopens itself), and the
  // manager is left without receive channels; a send socket's failure is reported in the debug
  // log. An invalid info is refused and changes nothing.
  [[nodiscard]] virtual ErrInfo Init(const RtpManagerInfo& info) = 0;
  [[nodiscard]] virtual ErrInfo Start() = 0;
  // Closes and drops every channel; the receive sync state and the send counters stay.
  virtual void Stop() = 0;
  virtual bool IsStarted() const = 0;
  virtual size_t GetRecvChanCount() const = 0;
  virtual size_t GetSendChanCount() const = 0;
  // The first or second destination of a send channel; an unset address closes that socket.
  [[nodiscard]] virtual ErrInfo SetSendChanAddr(size_t index, const SockAddr& address) = 0;
  [[nodiscard]] virtual ErrInfo SetSendChanAddr2(size_t index, const SockAddr& address) = 0;
  [[nodiscard]] virtual ErrInfo SetPayloadType(size_t index, uint8_t payloadType) = 0;
  // Takes one window position of every receive channel (a packet or nothing) and moves the
  // window on by one packet.
  virtual void GetRecvPackets(RtpPacketList& packets) = 0;
  // Stamps packet j with this call's sequence number and timestamp and sends it through send
  // channel j; the counters advance even without channels. Missing or null packets are skipped.
  // Returns the packet length in frames.
  virtual uint32_t SendPackets(const RtpPacketList& packets) = 0;
  // Null clears it. Not owned.
  virtual void SetSendFilter(IRtpSendFilter* filter) = 0;
  // Whether receive channel `index` delivered a packet at its last position; false for an index
  // that does not exist.
  virtual bool IsStreamOk(size_t index) const = 0;
};

// Planes of 32-bit float samples, one per audio channel of all channels in order, each holding at
// least `frames` samples; a null plane skips (receive) or silences (send) its channel.
class IRtpAudio {
 public:
  virtual ~IRtpAudio() = default;
  // Always consumes one window position. Writes nothing when the plane count does not match the
  // receive channels; zeroes the planes of a channel without a packet; stops at the first
  // channel whose packet has another channel or frame count.
  virtual void RecvAudio(const std::vector<float*>& planes, unsigned frames) = 0;
  // Sends nothing when the plane count does not match the send channels' payload types.
  virtual void SendAudio(const std::vector<const float*>& planes, unsigned frames) = 0;
};

class IRtpAudioManager : public IRtpManager, public IRtpAudio {
 public:
  // A manager named `name` ("RtpManager" when empty) whose sockets live on `netManager`; it
  // relays its clock to its own targets with itself as the source. The caller owns it.
  static std::unique_ptr<IRtpAudioManager> Create(std::wstring name, INetManager& netManager);
};

}  // namespace Network
