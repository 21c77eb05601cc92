#pragma once
// What every RTP sender shares: its copy of the set-up, one UDP socket per destination (or the
// named packet pipe to the server's control link), the send step that stamps sequence number,
// timestamp and SSRC and hands the packet on, the statistics, the log switches and, for a stream
// whose channels are paced apart, the channels renderer. The classes below it turn audio into
// packets. Locks: the send lock serialises stamping and sending of packets from the capture
// thread and a channels renderer's clock thread.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/metrics/registry.h"
#include "links/packet_pipe.h"
#include "net/packet_pool.h"
#include "media/impl/library_init_term.h"
#include "net/loop/net_manager_interface.h"
#include "net/udp/udp_sock_interface.h"
#include "rtpgraph/common/rtp_log_switches.h"
#include "rtpgraph/format/rtp_send_counters.h"
#include "rtpgraph/send/rtp_audio_sender.h"
#include "rtpgraph/stats/rtp_audio_sender_metrics.h"

class IDebugLog;

namespace Network {

class RtpAudioChannelsRenderer;

class RtpAudioSenderBase : public IRtpAudioSender, public RtpAudioSenderMetrics {
 public:
  // Named `name` + ".Sender"; sockets are made on `netManager`.
  RtpAudioSenderBase(metrics::Registry& registry, const metrics::Labels& labels, const std::wstring& name,
                     INetManager& netManager);
  ~RtpAudioSenderBase() override;

  bool DumpStatistics(std::wostream& out) override { return RtpAudioSenderMetrics::DumpStatistics(out); }
  // The shared steps: the format check, the pipe and the sockets, the counters. The classes
  // below run it first, then their own steps, then InitChannelsRenderer.
  ErrInfo Init(const RtpSenderSetup& setup) override;
  void Deinit() override;
  // To the channels renderer of a channels stream; nothing for other streams.
  void WriteChannel(const float* samples, uint64_t& frames, uint32_t channel) override;

  // A packet with room for `size` bytes holding the initialised header with the stream's payload
  // type, from the sender's pool.
  PacketPtr NewPacket(size_t size) const;

  const std::wstring& GetName() const noexcept { return _name; }
  const RtpSenderSetup& GetSetup() const noexcept { return _setup; }

 protected:
  // The packets the sender sends, made as they are first needed and used again once the socket
  // or the link that took them lets them go.
  PacketPool* Packets() const noexcept { return _packets.get(); }
  // The last step of Init: a channels stream starts the renderer that paces it, once the sender
  // can send what the renderer's clock hands it.
  ErrInfo InitChannelsRenderer();
  // The send step: stamps the header, sends the packet (through the packet transform when there
  // is one) on every socket or into the pipe, then adds `frames` to the frame counter.
  void Send(PacketPtr packet, uint64_t frames);
  uint8_t PayloadType() const noexcept { return _payloadType; }
  // Microseconds of `frames` frames at the stream's rate.
  int64_t DurationMicroseconds(uint64_t frames) const noexcept;

  const std::wstring _name;
  const std::shared_ptr<IDebugLog> _log;
  const RtpLogSwitches _switches;
  RtpSenderSetup _setup;

 private:
  void Deliver(PacketPtr packet);
  ErrInfo OpenSockets();
  void ReleaseChannelsRenderer();
  void CloseSockets();

  const media::impl::LibraryInitTerm _mediaLibrary;  // codec names and buffers need it started
  metrics::Registry& _registry;
  INetManager& _netManager;
  std::array<std::shared_ptr<IUdpSock>, 2> _sockets;
  std::shared_ptr<PacketPipe> _pipe;
  std::shared_ptr<PacketPool> _packets;
  std::unique_ptr<RtpAudioChannelsRenderer> _renderer;
  uint8_t _payloadType = 0;
  uint32_t _ssrc = 0;
  RtpSendCounters _counters;  // under _sendMutex
  std::mutex _sendMutex;
};

}  // namespace Network
