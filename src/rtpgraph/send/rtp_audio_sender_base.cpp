/*
 * Carries finished packets from the derived senders to UDP sockets or the packet pipe. Init checks
 * the format, prepares the packet pool and opens the outputs; after that, packets are filled by
 * the derived class and passed to Send, which stamps them and goes through Deliver. The send mutex
 * guards the sockets and the counters, which the sending threads share with the thread that sets
 * the stream up. Deinit stops the renderer and closes the sockets but keeps the pipe, which the
 * destructor releases.
 */
#include "rtpgraph/send/rtp_audio_sender_base.h"

#include <algorithm>

#include "foundation/debug_log/debug_log_access.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/text/format.h"
#include "links/packet_pipe_manager.h"
#include "media/audio_limits.h"
#include "net/rtp/rtp_header.h"
#include "net/udp/udp_sock_auto.h"
#include "protocol/stream/rtp_payload_format.h"
#include "rtpgraph/format/encoded_frame_fragments.h"
#include "rtpgraph/format/pcm_payload.h"
#include "rtpgraph/send/rtp_audio_channels_renderer.h"

namespace Network {

namespace {

// Free packets a sender keeps: a link's send queue may hold a few while the next ones are filled.
constexpr size_t kPacketsKept = 32;

// The bind address with port 0: the system picks the sending port.
SockAddr AnyPort(const SockAddr& bind) {
  return bind.IsSet() ? SockAddr(bind.AddressToString(), 0) : SockAddr();
}

}  // namespace

RtpAudioSenderBase::RtpAudioSenderBase(metrics::Registry& registry, const metrics::Labels& labels,
                                       const std::wstring& name, INetManager& netManager)
    : RtpAudioSenderMetrics(registry, labels),
      _name(name + L".Sender"),
      _log(GetEnvironmentDebugLog()),
      _switches(RtpLogSwitches::Read(_log, _name, L"Sender")),
      _registry(registry),
      _netManager(netManager) {
  if (_switches.Log) LogWrite(_log, 5, name + L".AudioSender created");
}

RtpAudioSenderBase::~RtpAudioSenderBase() {
  RtpAudioSenderBase::Deinit();
  if (_pipe) _pipe->ReleaseReceiver(this);
}

ErrInfo RtpAudioSenderBase::Init(const RtpSenderSetup& setup) {
  ErrInfo result = ERR_INFO("Network::RtpAudioSenderBase::Init");
  if (!media::IsValidAudioCodecType(setup.RtpFormat.GetCodecType())) {
    return result.SetText(L"Can't initialize RtpAudioSender: audio format is invalid");
  }
  // Packetizers and encoders size their buffers from these.
  if (!media::IsWithinBufferLimits(setup.RtpFormat.GetSampleFreq(), setup.RtpFormat.GetNumChans())) {
    return result.SetText(L"Can't initialize RtpAudioSender: rate or channels beyond the media limits");
  }
  // The old renderer's clock calls Write on this sender, so it is stopped before the set-up and
  // the pool change under it. The two checks above return earlier and leave a running stream as it
  // was.
  ReleaseChannelsRenderer();
  _setup = setup;
  _payloadType = RtpStreamPayloadType(_setup);
  // Room for the largest packet of the stream: a whole payload, or a fragment of a datagram.
  const size_t packetBytes = std::max<size_t>(kRtpLargestDatagram, kRtpHeaderSize + _setup.GetMaxPayloadLength());
  // A second Init with the same packet size goes on with the pool it has.
  if (!_packets || _packets->GetCapacity() != packetBytes) _packets = PacketPool::Create(packetBytes, kPacketsKept);

  if (_setup.PipeManager && !_setup.PipeName.empty()) {
    if (_pipe) _pipe->ReleaseReceiver(this);
    _pipe = _setup.PipeManager->RegisterReceiver(_setup.PipeName, this);
  }
  if (!_setup.UseTcp) {
    ErrInfo opened = OpenSockets();
    if (!opened.IsOk()) return opened;
  }
  std::lock_guard lock(_sendMutex);
  _counters.Reset();
  _ssrc = RtpStreamSsrc(_setup);
  return result;
}

// Succeeds when at least one output is usable: if the first destination fails and the second
// opens, the stream runs on socket 1 alone. With no destination set it fails. A self-reopening
// socket counts as opened even when this first open failed.
ErrInfo RtpAudioSenderBase::OpenSockets() {
  ErrInfo result = ERR_INFO("Network::RtpAudioSenderBase::Init");
  const std::array<const SockAddr*, 2> destinations{&_setup.Address1, &_setup.Address2};
  const std::array<const SockAddr*, 2> binds{&_setup.BindAddress1, &_setup.BindAddress2};
  uint32_t opened = 0;
  for (uint32_t i = 0; i < 2; ++i) {
    std::shared_ptr<IUdpSock> socket;
    {
      std::lock_guard lock(_sendMutex);
      // Taken out under the lock but closed after it, so a Send on another thread does not wait
      // for Close.
      socket = std::move(_sockets[i]);
    }
    if (socket) socket->Close();
    if (!destinations[i]->IsSet()) continue;
    LogWrite(_log, 2,
             FormatWString(L"RtpAudioSender \"%ls\": Init: RTP %ls output #%u from %ls to %ls", _name.c_str(),
                           std::wstring(media::GetAudioCodecTypeName(_setup.RtpFormat.GetCodecType())).c_str(), i,
                           binds[i]->ToString().c_str(), destinations[i]->ToString().c_str()));
    socket = _setup.AutoReopen ? UdpSockAuto::Create(_netManager) : _netManager.CreateUdpSock();
    if (!socket) continue;
    UdpSockOpenParams params;
    params.LocalAddr = AnyPort(*binds[i]);
    params.SendAddr = *destinations[i];
    params.MaxDatagramSize = 1472;
    params.LoadWeight = 1000;
    params.Sync = _setup.SyncSend;
    params.QueueLength = static_cast<uint32_t>(_setup.SendQueueLength);
    params.Retry = false;
    ErrInfo open = socket->Open(params);
    // A self-reopening socket keeps trying after a failed open; a plain one never sends.
    if (!open.IsOk() && !_setup.AutoReopen) continue;
    open.MarkHandled();
    std::lock_guard lock(_sendMutex);
    // Stored only after Open has returned, so Send does not meet a socket that is still being
    // opened.
    _sockets[i] = std::move(socket);
    ++opened;
  }
  if (opened == 0) result.SetText(L"Couldn't open any of the requested sockets");
  return result;
}

void RtpAudioSenderBase::CloseSockets() {
  std::array<std::shared_ptr<IUdpSock>, 2> sockets;
  {
    std::lock_guard lock(_sendMutex);
    // A Send under way holds the lock to its end, so the swap waits for it; later ones find no
    // sockets.
    sockets.swap(_sockets);
  }
  for (const auto& socket : sockets) {
    if (socket) socket->Close();
  }
}

ErrInfo RtpAudioSenderBase::InitChannelsRenderer() {
  if (_setup.ReceiverSyncMode != ::ReceiverSyncMode::Channels) return ERR_INFO("Network::RtpAudioSenderBase::Init");
  _renderer = std::make_unique<RtpAudioChannelsRenderer>(_registry, _name, this, _log);
  return _renderer->Init(_setup);
}

void RtpAudioSenderBase::ReleaseChannelsRenderer() {
  if (_renderer) _renderer->Deinit();
  _renderer.reset();
}

void RtpAudioSenderBase::Deinit() {
  // The renderer's clock stops before the sockets go.
  ReleaseChannelsRenderer();
  CloseSockets();
}

void RtpAudioSenderBase::WriteChannel(const float* samples, uint64_t& frames, uint32_t channel) {
  if (_renderer) _renderer->WriteChannel(samples, frames, channel);
}

PacketPtr RtpAudioSenderBase::NewPacket(size_t size) const {
  // The pool call takes the payload length: 972 bytes with the 12-byte header give 960. The test
  // keeps a size below the header from wrapping round to a huge one.
  return CreateRtpAudioPacket(_payloadType, size > kRtpHeaderSize ? size - kRtpHeaderSize : 0, _packets.get());
}

void RtpAudioSenderBase::Send(PacketPtr packet, uint64_t frames) {
  // Stamping and sending share one lock, so packets from two threads are handed on in the order in
  // which they were stamped.
  std::lock_guard lock(_sendMutex);
  OnSendBegin();
  // Read now because the packet is moved away below; with a transform this is the size before it.
  const int64_t bytes = static_cast<int64_t>(packet->GetSize());
  _counters.StampHeader(packet->GetData(), _ssrc);
  if (!_setup.PacketTransform) {
    Deliver(std::move(packet));
  } else {
    for (PacketPtr& part : _setup.PacketTransform->Transform(std::move(packet))) {
      if (part) Deliver(std::move(part));
    }
  }
  // Added after stamping, so the header is stamped from the count before this packet's frames.
  _counters.AddFrames(frames);
  OnSendEnd(bytes);
}

void RtpAudioSenderBase::Deliver(PacketPtr packet) {
  if (_setup.UseTcp) {
    // Without a registered pipe the packet is dropped.
    if (_pipe) _pipe->Push(packet);
    return;
  }
  // Each socket sends to its own destination; two sockets share the one packet, uncopied, and
  // sharing it allocates nothing. A datagram a socket cannot send is dropped and counted by the
  // socket, whose error state makes an error only for the lines it logs.
  if (_sockets[0] && _sockets[1]) {
    const SharedPacketPtr shared(std::move(packet));
    for (const auto& socket : _sockets) (void)socket->Send(shared, SockAddr());
    return;
  }
  // At most one socket is set here, so the packet is moved from no more than once; with none it is
  // dropped.
  for (const auto& socket : _sockets) {
    if (socket) (void)socket->Send(std::move(packet), SockAddr());
  }
}

// 480 frames at 48000 Hz give 10000. Multiplying before the division keeps the parts of a second
// that whole-number division would lose, and a rate of 0 gives 0 instead of a division by zero.
int64_t RtpAudioSenderBase::DurationMicroseconds(uint64_t frames) const noexcept {
  const uint32_t rate = _setup.RtpFormat.GetSampleFreq();
  return rate == 0 ? 0 : static_cast<int64_t>(frames * 1'000'000 / rate);
}

}  // namespace Network
