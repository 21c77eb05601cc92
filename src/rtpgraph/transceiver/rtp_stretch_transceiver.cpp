/*
 * Joins a receiving and a sending side into one stream and gates both with a single started flag.
 * Init tears down what was there, then builds the sides the parameters enable, and a started
 * stream forwards each device call to the side it concerns. The sides meet in the ratio: buffer
 * writes hand the receiver's current ratio, inverted, to a stretch sender before the samples.
 * Receiver events travel the other way, through a weak reference and an atomically published
 * handler, to the owner.
 */
#include "rtpgraph/transceiver/rtp_stretch_transceiver.h"

#include "foundation/debug_log/debug_log_access.h"
#include "protocol/stream/rtp_stream_enums.h"
#include "rtpgraph/receive/rtp_stretch_receiver.h"
#include "rtpgraph/send/create_rtp_audio_sender.h"
#include "rtpgraph/send/rtp_soxr_stretch_sender.h"
#include "rtpgraph/stats/metric_labels.h"

namespace Network {

namespace {

constexpr wchar_t kDefaultName[] = L"RtpStretchTransceiver";
// The scheme bit of streams whose device clock follows the receiver's through the stretch sender.
constexpr int32_t kStretchSendSchemeBit = 8;
// Where such a stream's receiver starts.
constexpr double kStretchSendInitialRatio = 0.99981399375;

bool StretchesSend(const Quorvel::Core::ClientRtpParams& params) {
  // Tests one bit, not equality: a scheme of 12 (binary 1100) gives 12 & 8 = 8 and stretches,
  // while 7 (0111) gives 0 and does not.
  return (static_cast<int32_t>(params.SyncParams.Scheme) & kStretchSendSchemeBit) != 0;
}

::ReceiverSyncMode SyncModeOf(const Quorvel::Core::ClientRtpParams& params) {
  // Both builders call this, so the receiver and the sender of a stream work from the same mapping
  // and get the same mode.
  return params.AltSyncModeMapping ? RtpIoSyncSchemeToReceiverSyncModeAlt(params.SyncParams.Scheme)
                                   : RtpIoSyncSchemeToReceiverSyncMode(params.SyncParams.Scheme);
}

// A receiver's or sender's transport from the stream's: its pipe, or its addresses, and the
// receive delays.
void TakeTransport(const RtpTransportParams& transport, RtpTransportParams& setup) {
  // Only the chosen kind is copied; the other keeps the defaults of the fresh setup. The delays
  // apply to either kind.
  if (transport.UseTcp) {
    setup.SetPipe(transport.PipeManager, transport.PipeName);
  } else {
    setup.Address1 = transport.Address1;
    setup.Address2 = transport.Address2;
  }
  setup.RecvDelay = transport.RecvDelay;
  setup.RecvDelayMax = transport.RecvDelayMax;
}

}  // namespace

std::shared_ptr<IRtpIo> CreateRtpIo(metrics::Registry& registry, INetManager& netManager, const std::wstring& name) {
  return RtpStretchTransceiver::Create(registry, netManager, name);
}

std::shared_ptr<RtpStretchTransceiver> RtpStretchTransceiver::Create(metrics::Registry& registry,
                                                                     INetManager& netManager,
                                                                     const std::wstring& name) {
  auto transceiver = std::make_shared<RtpStretchTransceiver>(Private{}, registry, netManager, name);
  // Must be set before Init runs: BuildReceiver copies this weak reference into the receiver's
  // event handler, and an empty one would drop every event.
  transceiver->_self = transceiver;
  return transceiver;
}

RtpStretchTransceiver::RtpStretchTransceiver(Private, metrics::Registry& registry, INetManager& netManager,
                                             const std::wstring& name)
    : _registry(registry),
      _netManager(netManager),
      _name(name.empty() ? kDefaultName : name),
      _log(GetEnvironmentDebugLog()),
      _switches(RtpLogSwitches::Read(_log, _name, L"RtpIo")) {}

RtpStretchTransceiver::~RtpStretchTransceiver() { Deinit(); }

ErrInfo RtpStretchTransceiver::Init(const Quorvel::Core::ClientRtpParams& params) {
  ErrInfo result = ERR_INFO("Network::RtpStretchTransceiver::Init");
  // Also clears the started flag, so a successful Init still needs a Start before audio flows.
  Deinit();
  if (params.RecvEnabled) {
    ErrInfo receiver = BuildReceiver(params);
    if (!receiver.IsOk()) return receiver;
  }
  if (params.SendEnabled) {
    ErrInfo sender = BuildSender(params);
    if (!sender.IsOk()) return sender;
  }
  // Reached only when every enabled side was built, so after a failure GetParams still gives the
  // earlier parameters.
  _params = params;
  return result;
}

ErrInfo RtpStretchTransceiver::BuildReceiver(const Quorvel::Core::ClientRtpParams& params) {
  if (_receiver) {
    // The old receiver may outlive this object's hold on it through a shared pointer from
    // GetReceiver, so its handlers are detached before it is replaced.
    ReleaseReceiverHandlers();
    _receiver->Deinit();
  }
  RtpReceiverSetup setup;
  setup.ProtocolVersion = params.ProtocolVersion;
  setup.RtpFormat = params.RtpFormat;
  setup.RtpAudioDataLength = params.RtpAudioDataLength;
  setup.FixedPayloadType = params.FixedPayloadType;
  TakeTransport(params.RecvTransport, setup);
  setup.ResampleOnPull = params.RecvResampleOnPull ? 1 : 0;
  setup.UseSelfReopeningSockets = params.AutoReopen;
  setup.SyncParams = params.SyncParams;
  setup.ReceiverSyncMode = SyncModeOf(params);
  setup.Name = params.Id;
  // The stretch start value lies about 186 ppm below 1; PassRatio inverts it, so the sender begins
  // at about 1.000186.
  setup.InitialIoRatio = StretchesSend(params) ? kStretchSendInitialRatio : 1.0;
  setup.ReorderWindow = 2;
  setup.LateLimit = 200;
  // Only the server the stream goes to may feed it; a pipe carries only its own link's frames.
  if (!params.SendTransport.UseTcp) setup.ServerAddresses = {params.SendTransport.Address1, params.SendTransport.Address2};

  metrics::Labels labels;
  labels.insert(MakeDeviceIdLabel(params.Id));
  AddLabels(labels, {kCompReceiver});
  // Stored before its Init, so a receiver whose Init fails stays here and the next Deinit still
  // reaches it.
  _receiver = RtpStretchReceiver::Create(_registry, labels, _name, _netManager);
  // A strong reference would form a cycle, since the transceiver owns the receiver and the
  // receiver holds this handler. Locking keeps the transceiver alive for the length of the call,
  // and an event that comes after its end is ignored.
  _receiver->SetStreamStateHandler([self = _self](RtpStretchReceiverEvent event) {
    if (const auto transceiver = self.lock()) transceiver->OnReceiverEvent(event);
  });
  return _receiver->Init(setup);
}

ErrInfo RtpStretchTransceiver::BuildSender(const Quorvel::Core::ClientRtpParams& params) {
  ErrInfo result = ERR_INFO("Network::RtpStretchTransceiver::BuildSender");
  if (_sender) _sender->Deinit();
  _sender.reset();
  // This raw pointer refers to the object _sender owns, so the two are always cleared together.
  _stretchSender = nullptr;

  metrics::Labels labels;
  labels.insert(MakeDeviceIdLabel(params.Id));
  AddLabels(labels, {kCompRtpSender});
  if (StretchesSend(params)) {
    auto stretch = std::make_unique<RtpSoxrStretchSender>(_registry, labels, _name, _netManager);
    // Taken before the move, which leaves `stretch` null.
    _stretchSender = stretch.get();
    _sender = std::move(stretch);
  } else {
    _sender = CreateRtpAudioSender(_registry, labels, params.RtpFormat, _name, _netManager);
  }
  // A format that is neither PCM nor compressed has no sender.
  if (!_sender) return result.SetText(L"Can't create RTP sender: audio format is invalid");

  RtpSenderSetup setup;
  setup.DeviceId = params.Id;
  setup.RtpFormat = params.RtpFormat;
  setup.ProtocolVersion = params.ProtocolVersion;
  setup.RtpAudioDataLength = params.RtpAudioDataLength;
  setup.FixedPayloadType = params.FixedPayloadType;
  // The sender binds to the addresses the stream receives on, while its destination comes from the
  // send transport below.
  setup.BindAddress1 = params.RecvTransport.Address1;
  setup.BindAddress2 = params.RecvTransport.Address2;
  TakeTransport(params.SendTransport, setup);
  setup.SyncSend = params.SenderSyncSend;
  setup.SendQueueLength = params.SenderQueueLength;
  setup.AutoReopen = params.AutoReopen;
  setup.ReceiverSyncMode = SyncModeOf(params);
  setup.ResampleOnPull = params.SendResampleOnPull ? 1 : 0;
  setup.PacketTransform = params.PacketTransform;
  return _sender->Init(setup);
}

void RtpStretchTransceiver::ReleaseReceiverHandlers() {
  _receiver->SetStreamStateHandler(nullptr);
  _receiver->SetQueueEventHandler(nullptr);
}

void RtpStretchTransceiver::Deinit() {
  // The flag falls first, so reads and writes that arrive from here on return before touching a
  // side that is being taken down.
  Stop();
  if (_sender) _sender->Deinit();
  _sender.reset();
  _stretchSender = nullptr;
  if (_receiver) {
    ReleaseReceiverHandlers();
    _receiver->Deinit();
  }
}

ErrInfo RtpStretchTransceiver::Start() {
  _started = true;
  return ERR_INFO("Network::RtpStretchTransceiver::Start");
}

void RtpStretchTransceiver::Stop() { _started = false; }

bool RtpStretchTransceiver::DumpStatistics(std::wostream& out) {
  if (!_started) return false;
  // Each side is dumped in its own statement, so a receiver that wrote something does not
  // short-circuit the sender's part.
  const bool received = _receiver && _receiver->DumpStatistics(out);
  const bool sent = _sender && _sender->DumpStatistics(out);
  return received || sent;
}

void RtpStretchTransceiver::Read(std::span<float* const> channels, uint64_t frames) {
  // When stopped or without a receiver the call returns with the channel arrays untouched, so the
  // caller must not count on silence being written.
  if (_started && _receiver) _receiver->Read(channels.data(), frames);
}

void RtpStretchTransceiver::Read(const media::AudioBufferPtr& buffer) {
  // The null test has to precede the calls on the buffer.
  if (_started && buffer && buffer->IsValid() && buffer->IsPcm() && _receiver) _receiver->Read(buffer);
}

void RtpStretchTransceiver::ReadChannel(float* destination, uint64_t& frames, uint32_t channel) {
  if (_started && _receiver) _receiver->ReadChannel(destination, frames, channel);
}

// Receiver and sender resample in opposite directions, hence the reciprocal: a receive ratio of
// 1.0002 becomes about 0.9998. Without a receiver the ratio is 1, and with an ordinary sender
// nothing happens.
void RtpStretchTransceiver::PassRatio() {
  if (!_stretchSender) return;
  const double ratio = _receiver ? _receiver->GetRatio() : 1.0;
  // The receive buffer's ratio glides to each new value over a second of audio; the send side
  // follows it the same way.
  _stretchSender->SetRatio(1.0 / ratio, _params.RtpFormat.GetSampleFreq());
}

void RtpStretchTransceiver::Write(std::span<const float* const> channels, uint64_t frames) {
  if (!_started || !_sender) return;
  // Comes before the samples so that this block is already resampled towards the receiver's latest
  // ratio.
  PassRatio();
  _sender->Write(channels, frames);
}

void RtpStretchTransceiver::Write(const media::AudioBufferPtr& buffer) {
  if (!_started || !_sender || !buffer || !buffer->IsValid() || !buffer->IsPcm()) return;
  PassRatio();
  _sender->Write(buffer);
}

void RtpStretchTransceiver::WriteChannel(const float* samples, uint64_t& frames, uint32_t channel) {
  if (_started && _sender) _sender->WriteChannel(samples, frames, channel);
}

bool RtpStretchTransceiver::IsStreamOk() { return _started && _receiver && _receiver->IsStreamOk(); }

void RtpStretchTransceiver::SetEventHandler(EventHandler handler) {
  // An empty function is stored as a null pointer, so the one null test in OnReceiverEvent is
  // enough and an empty std::function, which would throw, is never called.
  _handler.store(handler ? std::make_shared<const EventHandler>(std::move(handler)) : nullptr);
}

void RtpStretchTransceiver::OnSyncError() {
  if (_started && _receiver) _receiver->OnSyncError();
}

void RtpStretchTransceiver::OnReceiverEvent(RtpStretchReceiverEvent event) {
  // The local shared pointer keeps the handler alive through the call even if SetEventHandler
  // replaces it meanwhile.
  const std::shared_ptr<const EventHandler> handler = _handler.load();
  const std::optional<RtpInputEvent> input = InputEventFor(event);
  if (handler && input) (*handler)(*input);
}

std::optional<RtpInputEvent> InputEventFor(RtpStretchReceiverEvent event) noexcept {
  switch (event) {
    case RtpStretchReceiverEvent::StreamOk:
      return RtpInputEvent::InputOk;
    case RtpStretchReceiverEvent::StreamError:
      return RtpInputEvent::InputError;
  }
  // Reached by a value outside the cases; OnReceiverEvent then tells the owner nothing.
  return std::nullopt;
}

}  // namespace Network
