/*
 * Receives an RTP audio stream and feeds it to a stretch buffer, from which the playback side
 * pulls. A datagram or pipe packet is checked against the published stream record and pushed into
 * the reorder queue; what the queue delivers goes, through a packet renderer where one exists, to
 * Render, which depacketizes it into the buffer. Init publishes an empty record first and the full
 * one last, when all it refers to is built. A null delivery marks a gap, filled by the renderer or
 * a silence template. Reads also check whether the stream is still alive.
 */
#include "rtpgraph/receive/rtp_stretch_receiver.h"

#include <cstddef>
#include <exception>
#include <sstream>
#include <string_view>

#include "foundation/crash/fixed_text.h"
#include "foundation/debug_log/debug_log_access.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/text/format.h"
#include "foundation/text/utf8.h"
#include "foundation/time/clock.h"
#include "foundation/time/perf_counter.h"
#include "links/packet_pipe_manager.h"
#include "media/audio_limits.h"
#include "media/codecs/g726/g726_audio_codec_parameters.h"
#include "media/codecs/opus/opus_audio_codec_parameters.h"
#include "net/rtp/channels/rtp_channel_socket.h"
#include "net/rtp/rtp_header.h"
#include "net/rtp/rtp_payload_types.h"
#include "net/sender_key.h"
#include "protocol/stream/rtp_payload_format.h"
#include "protocol/stream/stretch_buffer_setup.h"
#include "rtpgraph/depacketize/rtp_audio_packet_view.h"
#include "rtpgraph/format/encoded_frame_fragments.h"
#include "rtpgraph/render/create_packet_renderer.h"
#include "rtpgraph/stats/rtp_audio_receiver_metrics.h"
#include "rtpgraph/stats/rtp_stretch_buffer_metrics.h"
#include "rtpgraph/stretch_buffer/stretch_buffer_factory.h"

namespace Network {

namespace {

constexpr const char* kInit = "Network::RtpStretchReceiver::Init";
// The name, the sender's address and the count left out.
constexpr size_t kForeignLineBytes = 512;

media::AudioFormatPtr FloatFormat(const media::AudioFormat& stream, media::AudioCodecType type) {
  // Rate and channel count are the stream's; its codec parameters are left out, as they do not
  // apply to float PCM.
  return media::MakeSharedAudioFormatCopy(media::AudioFormat(type, stream.GetSampleFreq(), stream.GetNumChans(), nullptr));
}

// The length of one encoded frame in ms, for the buffer's target: Opus by its frame duration,
// G.726 by its frame size; 0 for other codecs.
uint32_t EncodedFrameMs(const media::AudioFormat& format) {
  const media::CodecParametersPtr& parameters = format.GetCodecParameters();
  // The rate is tested here because the G.726 branch divides by it.
  if (!parameters || format.GetSampleFreq() == 0) return 0;
  if (format.GetCodecType() == media::AudioCodecType::OPUS && parameters->AsOpus() != nullptr) {
    return parameters->AsOpus()->GetFrameDurationUs() / 1000;
  }
  if (format.GetCodecType() == media::AudioCodecType::G726 && parameters->AsG726() != nullptr) {
    // Multiplied in 64 bits, so a large frame size cannot overflow: 160 samples at 8000 Hz give 20
    // ms.
    return static_cast<uint32_t>(uint64_t{parameters->AsG726()->GetFrameSizeSamples()} * 1000 / format.GetSampleFreq());
  }
  return 0;
}

}  // namespace

std::shared_ptr<RtpStretchReceiver> RtpStretchReceiver::Create(metrics::Registry& registry,
                                                               const metrics::Labels& labels, const std::wstring& name,
                                                               INetManager& netManager) {
  // The object has to be owned by a shared_ptr, because _initTransport passes weak_from_this() to
  // the sockets, and that is empty for an object without such an owner.
  return std::make_shared<RtpStretchReceiver>(Private{}, registry, labels, name, netManager);
}

RtpStretchReceiver::RtpStretchReceiver(Private, metrics::Registry& registry, const metrics::Labels& labels,
                                       const std::wstring& name, INetManager& netManager)
    : _name(name + L".Receiver"),
      _log(GetEnvironmentDebugLog()),
      _switches(RtpLogSwitches::Read(_log, _name, L"Receiver")),
      _registry(registry),
      _active(std::make_shared<const ActiveStream>()),
      _netManager(netManager),
      _queue(name),
      _streamState(_name) {
  // Metrics are optional: when their creation throws, the receiver still works and _metrics stays
  // null, which is why its uses test the pointer first.
  try {
    _metrics = std::make_unique<RtpAudioReceiverMetrics>(registry, labels);
  } catch (const std::exception& error) {
    LogWrite(_log, 0, FormatWString(L"RtpStretchReceiver exception: %ls", Utf8ToWide(error.what()).c_str()));
  }
}

RtpStretchReceiver::~RtpStretchReceiver() { Deinit(); }

// A packet being handled holds its own reference to the record it loaded, so the swap does not
// take that record away from it.
void RtpStretchReceiver::Publish(std::shared_ptr<const ActiveStream> stream) { _active.store(std::move(stream)); }

ErrInfo RtpStretchReceiver::Init(const RtpReceiverSetup& setup) {
  // The old inputs are closed before the queue, the buffer and the record they feed are replaced.
  Deinit();
  Publish(std::make_shared<const ActiveStream>());
  // The queue, the decoder and the stretch buffer size themselves from these.
  if (!media::IsWithinBufferLimits(setup.RtpFormat.GetSampleFreq(), setup.RtpFormat.GetNumChans())) {
    return ERR_INFO(kInit).SetText(
        FormatWString(L"Init: rate or channels beyond the media limits (%ls)", setup.ToString().c_str()));
  }
  const std::optional<uint64_t> frameSamples = setup.GetFrameSamples();
  // The decode buffer is allocated for this many samples. At 48000 Hz a frame of up to 48000
  // samples passes.
  if (frameSamples && *frameSamples > setup.RtpFormat.GetSampleFreq()) {
    return ERR_INFO(kInit).SetText(FormatWString(L"Init: an RTP frame of %llu samples exceeds a second of audio (%ls)",
                                                 static_cast<unsigned long long>(*frameSamples),
                                                 setup.ToString().c_str()));
  }
  _streamState.Start(setup.ToString());
  _initPacketQueue(setup);
  if (ErrInfo result = _initStretchBuffer(setup); !result.IsOk()) return result;
  // Inputs may deliver from here on, before the decoder exists. Until the full record is published
  // below, their packets are judged by the empty one.
  if (ErrInfo result = _initTransport(setup); !result.IsOk()) return result;

  const media::AudioFormat& format = setup.RtpFormat;
  if (media::IsCompressedAudioCodecType(format.GetCodecType())) {
    if (!frameSamples) {
      return ERR_INFO(kInit).SetText(
          FormatWString(L"Init: the samples of one RTP frame are unknown (%ls)", setup.ToString().c_str()));
    }
    // The decode buffer has the layout in which audio is pushed: planar when the stretch buffer
    // keeps channels apart, interleaved otherwise.
    const auto decodeType = setup.ReceiverSyncMode == ::ReceiverSyncMode::Channels ? media::AudioCodecType::PCM32FloatP
                                                                                    : media::AudioCodecType::PCM32Float;
    _decodeBuffer = media::AudioBufferPtr(FloatFormat(format, decodeType), *frameSamples);
    if (ErrInfo result = _initDecoder(format); !result.IsOk()) return result;
    _renderer = CreatePacketRenderer(setup, setup.ReorderWindow);
    if (_renderer) {
      // The renderer calls back into Render and learns from the result how much audio the packet
      // gave, as a sample count at the stream's rate. The callback reads _receiving, which
      // HandlePacket sets before it pushes a packet.
      ErrInfo result = _renderer->Init([this](PacketPtr packet) {
        return media::SampleCounter(static_cast<int64_t>(Render(*packet)),
                                    _receiving->setup.RtpFormat.GetSampleFreq());
      });
      if (!result.IsOk()) return result;
    }
  }

  _setup = setup;
  auto active = std::make_shared<ActiveStream>();
  active->setup = setup;
  active->payloadFormat = RtpPayloadFormat(format);
  // Built from the record's own set-up and payload format, so those two have to be filled in
  // first.
  active->depacketizers = std::make_unique<RtpDepacketizerSet>(active->setup, _decoder, active->payloadFormat);
  active->interleavedView = media::AudioBufferPtr(FloatFormat(format, media::AudioCodecType::PCM32Float));
  active->planarView = media::AudioBufferPtr(FloatFormat(format, media::AudioCodecType::PCM32FloatP));
  active->payloadType = RtpPayloadTypeFromFormat(format, static_cast<uint32_t>(setup.ProtocolVersion));
  const media::AudioFormatPtr named = AudioFormatFromPayloadType(active->payloadType);
  // Packets are accepted when the set-up fixes a payload type, when the derived type names a valid
  // format, or when it is one of the three constants listed here. Otherwise Accepts turns all of
  // them away.
  active->acceptsPackets = setup.FixedPayloadType.has_value() || (named && named->IsValid()) ||
                           active->payloadType == kPayloadTypeAgreed ||
                           active->payloadType == kPayloadTypeOpus || active->payloadType == kPayloadTypeCompressedPcm;
  // After this the record is read without a lock and must not be replaced in part; a change of
  // set-up needs a new record.
  Publish(std::move(active));
  return ERR_INFO(kInit);
}

void RtpStretchReceiver::_initPacketQueue(const RtpReceiverSetup& setup) {
  _queue.Init(setup.ReorderWindow, setup.LateLimit);
  _queue.SetDeliverCallback([this](PacketPtr packet) { OnQueueDelivery(std::move(packet)); });
  // Init may run again on the same receiver. The flag keeps the listener from being added twice,
  // which would count each loss and resync twice.
  if (!_queueListening) {
    _queue.AddListener([this](RtpInQueueEvent event) { OnQueueEvent(event); });
    _queueListening = true;
  }
}

ErrInfo RtpStretchReceiver::_initStretchBuffer(const RtpReceiverSetup& setup) {
  ErrInfo result = ERR_INFO("Network::RtpStretchReceiver::_initStretchBuffer");
  // A copy, so the longer delays chosen below reach the buffer and its metrics while the caller's
  // set-up stays as it was.
  RtpStreamSetup record = setup;
  // Encoded frames arrive whole: the buffer must hold a few of them.
  if (const uint32_t frameMs = EncodedFrameMs(setup.RtpFormat); frameMs != 0) {
    // The target comes first because the size is measured against it. With 20 ms frames a target
    // below 60 ms gets a RecvDelay of 60, and the size is then compared with twice the target.
    if (record.TargetMs() < 3 * frameMs) record.RecvDelay = static_cast<int32_t>(3 * frameMs);
    if (record.SizeMs() < 2 * record.TargetMs()) record.RecvDelayMax = static_cast<int32_t>(2 * record.TargetMs());
  }
  record.LogEnabled = _switches.Log;
  record.ResamplerTimeStats = _switches.State;
  record.RatioTrace = _switches.Trace;
  const auto scheme = static_cast<int32_t>(setup.SyncParams.Scheme);
  // Schemes 2 and 3 turn this on; 0, 1 and 4 to 7 leave it off.
  record.RealIoRatioEnabled = scheme >= 2 && (scheme & 4) == 0;

  // The metrics hold a plain pointer to the stretch buffer, so they have to go before the buffer
  // is replaced.
  _bufferMetrics.reset();
  _stretchBuffer = setup.ReceiverSyncMode == ::ReceiverSyncMode::Channels
                       ? Media::CreateChannelsStretchBuffer(_registry, record)
                       : Media::CreateAndInitSyncStretchBuffer(_registry, record);
  if (!_stretchBuffer) {
    return result.SetText(L"Can't create stretch buffer. CreateAndInitSyncStretchBuffer returned null");
  }
  try {
    _bufferMetrics = std::make_unique<RtpStretchBufferMetrics>(
        _registry, metrics::Labels{{"device_id", WideToUtf8(setup.Name)}}, WideToUtf8(_name + L".StretchBuffer"),
        Media::StretchBufferSetup::FromRtpIoInfo(record), _stretchBuffer.get());
  } catch (const std::exception& error) {
    LogWrite(_log, 0, FormatWString(L"RtpStretchReceiver exception: %ls", Utf8ToWide(error.what()).c_str()));
  }
  // The handler stored in the buffer holds the log weakly and so does not prolong its life.
  std::weak_ptr<IDebugLog> log = _log;
  _stretchBuffer->SetErrorHandler([log](const std::wstring& text) { LogWrite(log.lock(), 0, text); });
  return result;
}

ErrInfo RtpStretchReceiver::_initTransport(const RtpReceiverSetup& setup) {
  ErrInfo result = ERR_INFO("Network::RtpStretchReceiver::_initTransport");
  if (setup.UseTcp) {
    // A pipe is joined when both a manager and a name are given. Their absence is not reported as
    // an error, and no socket is made in this mode.
    if (setup.PipeManager != nullptr && !setup.PipeName.empty()) {
      _pipe = setup.PipeManager->RegisterReceiver(setup.PipeName, this);
      _pipe->AddReceiver(this, this);
    }
    return result;
  }
  // Both sockets exist before either opens: a datagram on one may ask which the other is.
  const SockAddr* addresses[] = {&setup.Address1, &setup.Address2};
  for (unsigned input = 0; input < _inputs.size(); ++input) {
    if (addresses[input]->IsSet()) _inputs[input] = CreateRtpChannelSocket(_netManager, setup.UseSelfReopeningSockets);
  }
  unsigned opened = 0;
  for (unsigned input = 0; input < _inputs.size(); ++input) {
    if (!_inputs[input]) continue;
    LogWrite(_log, 2,
             FormatWString(L"%ls: Init: RTP %ls input #%u at %ls, delay=%d, delay_max=%d", _name.c_str(),
                           std::wstring(media::GetAudioCodecTypeName(setup.RtpFormat.GetCodecType())).c_str(), input,
                           addresses[input]->ToString().c_str(), setup.RecvDelay, setup.RecvDelayMax));
    UdpSockOpenParams params;
    params.LocalAddr = *addresses[input];
    // The receiver owns its sockets, so they get a weak pointer back; a shared one would form a
    // cycle that keeps both alive.
    params.Receiver = weak_from_this();
    params.Sync = true;
    params.Retry = true;
    // A failure reports itself when dropped; a self-reopening socket goes on trying.
    ErrInfo open = _inputs[input]->Open(params);
    ++opened;
  }
  if (opened == 0) {
    Deinit();
    return result.SetText(L"Can't initialize RTP receiver. None of sockets could be opened");
  }
  return result;
}

ErrInfo RtpStretchReceiver::_initDecoder(const media::AudioFormat& format) {
  ErrInfo result = ERR_INFO("Network::RtpStretchReceiver::_initDecoder");
  const std::wstring codec(media::GetAudioCodecTypeName(format.GetCodecType()));
  // Creating or initialising a decoder may throw. The exception becomes a result here, so Init can
  // return it like its other failures.
  try {
    _decoder = media::IAudioStreamDecoderSync::Create(format.GetCodecType());
    if (!_decoder) {
      const std::wstring text = FormatWString(L"Init: Can't create Decoder %ls", codec.c_str());
      LogWrite(_log, 0, FormatWString(L"RtpStretchReceiver \"%ls\": %ls", _name.c_str(), text.c_str()));
      return result.SetText(text);
    }
    if (!_decoder->Init(format)) {
      LogWrite(_log, 0,
               FormatWString(L"RtpStretchReceiver \"%ls\": Init: Decoder %ls setup failed", _name.c_str(), codec.c_str()));
      return result.SetText(FormatWString(L"Init: Decoder %ls setup failed", codec.c_str()));
    }
  } catch (const std::exception& error) {
    return result.SetTextUtf8(error.what());
  }
  return result;
}

void RtpStretchReceiver::Deinit() {
  // Both sockets are closed before either pointer is dropped, because OnDatagramReceived looks at
  // both inputs whichever of them delivered.
  for (const std::shared_ptr<IUdpSock>& input : _inputs) {
    if (input) input->Close();
  }
  for (std::shared_ptr<IUdpSock>& input : _inputs) input.reset();
  if (_pipe) {
    _pipe->ReleaseReceiver(this);
    _pipe.reset();
  }
  // Released after the sockets and the pipe, since they are what pushes packets into it.
  _queue.Release();
  _decodeBuffer = media::AudioBufferPtr();
  _pullBuffer = media::AudioBufferPtr();
  if (_decoder) _decoder->Reset();
}

void RtpStretchReceiver::OnDatagramReceived(IUdpSock* source, PacketPtr packet, const SockAddr& sender) {
  // Loaded once and passed on, so the sender check and the handling use the same record even if
  // Init publishes another in between.
  std::shared_ptr<const ActiveStream> stream = _active.load();
  if (!FromServer(*stream, sender)) {
    DropForeign(sender);
    return;
  }
  // The source is compared with the socket active inside the channel, not with the channel object.
  // A source that matches neither input counts as input 0.
  const bool second = _inputs[1] && source == _inputs[1]->GetActiveSock() &&
                      !(_inputs[0] && source == _inputs[0]->GetActiveSock());
  HandlePacket(second ? 1 : 0, std::move(packet), std::move(stream));
}

bool RtpStretchReceiver::FromServer(const ActiveStream& stream, const SockAddr& sender) {
  const auto& servers = stream.setup.ServerAddresses;
  if (!servers[0].IsSet() && !servers[1].IsSet()) return true;
  // Each address is tested for being set first, so one left unset cannot match a sender.
  return (servers[0].IsSet() && servers[0].IsSameHost(sender)) || (servers[1].IsSet() && servers[1].IsSameHost(sender));
}

void RtpStretchReceiver::DropForeign(const SockAddr& sender) {
  // Counted before the limiter is asked, so the statistics include datagrams for which no line is
  // written.
  _foreignDatagrams.fetch_add(1);
  if (_metrics) _metrics->OnForeignDatagram();
  // Any host can send them at any rate: about one line a second, with the count left out.
  uint64_t leftOut = 0;
  RepeatLimiter& lines = _foreignLines.For(SenderKey(sender));
  if (!lines.Admit(leftOut) || !_log) return;
  // In fixed storage: the socket loop allocates nothing for it.
  char buffer[kForeignLineBytes];
  FixedText line(buffer, sizeof buffer);
  line.Append(std::wstring_view(_name));
  line.Append(": RTP from ");
  sender.AppendTo(line);
  line.Append(" dropped: not the server's address");
  lines.Write(_log, 0, line, leftOut);
}

// Sums the sockets that exist; a stream over a pipe has none and gives 0.
uint64_t RtpStretchReceiver::GetDroppedReceives() const {
  uint64_t dropped = 0;
  for (const std::shared_ptr<IUdpSock>& input : _inputs) {
    if (input) dropped += input->GetDroppedReceives();
  }
  return dropped;
}

void RtpStretchReceiver::OnError(IUdpSock* /*source*/, ErrInfo error) { (void)error; }

// A pipe packet comes without a sender address, so it skips the host check and counts as input 0.
// It is moved out of the caller's reference.
void RtpStretchReceiver::OnPipePacket(PacketPtr& packet) { HandlePacket(0, std::move(packet), _active.load()); }

void RtpStretchReceiver::HandlePacket(unsigned input, PacketPtr packet, std::shared_ptr<const ActiveStream> stream) {
  if (!packet) return;
  if (_metrics) _metrics->OnPacketReceived(input, packet->GetSize());
  const size_t size = packet->GetSize();
  // The first test guards the second, which reads the header. A packet of 16 bytes passes without
  // the extension flag but counts as short with it, since a fragment's header alone takes 20.
  if (size < kRtpHeaderSize || (GetExtension(packet->GetData()) && size < kRtpFragmentHeaderSize)) {
    _shortDatagrams.fetch_add(1);
  } else {
    // Set before the push, because the queue's delivery leads to Render, which takes its record
    // from here. The shared pointer keeps that record alive during rendering.
    _receiving = std::move(stream);
    const uint8_t payloadType = GetPayloadType(packet->GetData());
    if (Accepts(*_receiving, payloadType)) {
      // This must come before the push, which moves the packet away. The first suitable packet
      // accepted serves as the model, and the template is then kept.
      if (payloadType != kPayloadTypeCompressedPcm && !_silenceTemplate) MakeSilenceTemplate(*_receiving, *packet);
      _queue.Push(std::move(packet));
    }
  }
  if (_metrics) _metrics->OnPacketHandled(input);
}

bool RtpStretchReceiver::Accepts(const ActiveStream& stream, uint8_t payloadType) const {
  if (!stream.acceptsPackets) return false;
  // A type fixed in the set-up takes the place of the one derived from the format.
  if (stream.setup.FixedPayloadType) return payloadType == *stream.setup.FixedPayloadType;
  return payloadType == stream.payloadType;
}

void RtpStretchReceiver::MakeSilenceTemplate(const ActiveStream& stream, const Packet& packet) {
  const media::AudioFormat& format = stream.setup.RtpFormat;
  size_t payloadBytes = 0;
  if (format.IsPcm()) {
    // A first packet of 972 bytes gives a template with 960 payload bytes, so a gap is filled to
    // the same length. The subtraction cannot wrap, as HandlePacket has already refused packets
    // shorter than the header.
    payloadBytes = packet.GetSize() - kRtpHeaderSize;
  } else if (format.GetCodecType() != media::AudioCodecType::OPUS &&
             format.GetCodecType() != media::AudioCodecType::G726) {
    // Opus and G.726 get a template with an empty payload but room for the longest one; other
    // compressed codecs get none.
    return;
  }
  const size_t room = format.IsPcm() ? payloadBytes : static_cast<size_t>(stream.setup.GetMaxPayloadLength());
  _silenceTemplate = Packet::Create(kRtpHeaderSize + room);
  _silenceTemplate->Resize(kRtpHeaderSize + payloadBytes);
  InitHeader(_silenceTemplate->GetData(), 2);
  SetPayloadType(_silenceTemplate->GetData(), stream.payloadType);
}

void RtpStretchReceiver::OnQueueDelivery(PacketPtr packet) {
  // A gap does not count as a delivery, so a stream that yields nothing but gaps still times out
  // into the error state.
  if (packet) {
    _streamState.OnDelivered();
    if (_renderer) {
      DropRendererResult(_renderer->Process(std::move(packet)));
    } else {
      Render(*packet);
    }
  } else if (_renderer) {
    DropRendererResult(_renderer->Process(nullptr));
  } else if (_silenceTemplate) {
    Render(*_silenceTemplate);
  }
}

void RtpStretchReceiver::DropRendererResult(ErrInfo result) {
  if (result.IsOk()) return;
  uint64_t leftOut = 0;
  if (!_rendererErrorLines.Admit(leftOut)) {
    // An unhandled result writes itself when dropped; marking it keeps the lines beyond the limit
    // out of the log.
    result.MarkHandled();
    return;
  }
  // Those left out after it are counted in the debug log, under the error's text.
  _rendererErrorLines.Keep(_log, 0, result.GetErrorText());
  if (leftOut != 0) {
    // On the error's own line; left unhandled, the result writes it when dropped.
    result.GetData()->text += LeftOutSuffix(leftOut);
  }
}

void RtpStretchReceiver::SetQueueEventHandler(QueueEventHandler handler) {
  std::lock_guard lock(_handlerMutex);
  _queueEventHandler = std::move(handler);
}

void RtpStretchReceiver::OnQueueEvent(RtpInQueueEvent event) {
  // The handler runs on a copy taken under the lock, so it may replace itself and does not hold up
  // SetQueueEventHandler.
  QueueEventHandler handler;
  {
    std::lock_guard lock(_handlerMutex);
    handler = _queueEventHandler;
  }
  if (handler) handler(event);
  // After a reset the next packets do not continue the earlier ones, so the position starts at 0
  // again and the renderer and the stretch buffer are told. A single loss is merely counted, as
  // the gap itself is filled in OnQueueDelivery.
  if (event == RtpInQueueEvent::ResetBehind || event == RtpInQueueEvent::ResetAhead) {
    _renderedPosition = 0;
    if (_renderer) _renderer->Reset();
    if (_metrics) _metrics->OnResync();
    if (_stretchBuffer) _stretchBuffer->OnSyncError();
  } else if (event == RtpInQueueEvent::Lost) {
    if (_bufferMetrics) _bufferMetrics->OnPacketLost();
    if (_metrics) _metrics->OnPacketLost();
  }
}

uint64_t RtpStretchReceiver::Render(Packet& packet) {
  const ActiveStream& stream = *_receiving;
  const uint32_t rate = stream.setup.RtpFormat.GetSampleFreq();
  {
    std::lock_guard lock(_targetsMutex);
    // Targets hear the position at which this packet begins, before its frames are added: 0 for
    // the first packet, 480 for the next if the first held 480 frames.
    _targets.Notify(this, static_cast<int64_t>(_renderedPosition), rate);
  }
  if (_metrics) _metrics->OnRenderBegin();
  const uint64_t frames = PushToStretchBuffer(packet, stream);
  _renderedPosition += frames;
  // The duration of the audio in microseconds: 480 frames at 48000 Hz give 10000. A rate of 0
  // gives 0 instead of a division by zero.
  if (_metrics) _metrics->OnRenderEnd(rate != 0 ? frames * 1000000 / rate : 0);
  return frames;
}

uint64_t RtpStretchReceiver::PushToStretchBuffer(Packet& packet, const ActiveStream& stream) {
  if (!_stretchBuffer || !stream.depacketizers) return 0;
  const int64_t start = _bufferMetrics ? static_cast<int64_t>(GetPerfTimeMicroseconds()) : 0;
  IRtpAudioDepacketizer* depacketizer = stream.depacketizers->Select(packet);
  if (depacketizer == nullptr) return 0;
  const uint64_t frames = depacketizer->GetNumFrames();
  // A packet without audio pushes nothing (for a compressed stream the decode buffer would
  // still hold the previous packet's audio).
  if (frames == 0) return 0;
  bool ok = false;
  if (stream.setup.RtpFormat.IsCompressed()) {
    // The buffer takes the packet's frame count before the decode fills it. If fewer frames come
    // out than announced, nothing is pushed and the position does not advance.
    if (!_decodeBuffer || !_decodeBuffer->ResizeFrames(frames) || depacketizer->Read(*_decodeBuffer, frames, 0, 0) != frames) {
      return 0;
    }
    ok = _stretchBuffer->Push(_decodeBuffer);
  } else {
    // One pointer for the writer to carry, so that the function holding it needs no memory.
    struct Source {
      IRtpAudioDepacketizer& depacketizer;
      const ActiveStream& stream;
    } source{*depacketizer, stream};
    // The stretch buffer calls this with a place in its own memory, and the samples are converted
    // straight into it. The captured pointer leads to a local variable, so the writer must not be
    // used once this function has returned.
    const Media::StretchBufferWriter writer = [from = &source](float* destination, const media::SampleCounter& count,
                                                               const media::SampleCounter& offset,
                                                               dsp::AudioChannelPlacement placement,
                                                               std::optional<uint64_t> channel) {
      const auto k = static_cast<uint64_t>(count.Samples);
      const auto o = static_cast<uint64_t>(offset.Samples);
      const uint32_t channels = from->stream.setup.RtpFormat.GetNumChans();
      // The destination is laid out for the stream's channel count; a packet with another count
      // writes nothing.
      if (k == 0 || from->depacketizer.GetNumChans() != channels) return;
      // A mono stream goes on to the views below, since one channel looks the same in both
      // layouts. For other streams a missing or too large channel number writes nothing.
      if (placement == dsp::AudioChannelPlacement::Channel && channels != 1) {
        if (channel && *channel < channels) {
          from->depacketizer.ReadChannel(destination, static_cast<uint32_t>(*channel), channels, o, k);
        }
        return;
      }
      const media::AudioBufferPtr& view = placement == dsp::AudioChannelPlacement::Interleaved
                                              ? from->stream.interleavedView
                                              : from->stream.planarView;
      if (!view) return;
      // For 240 frames of 2 channels this is 240 × 2 × 4 = 1920 bytes. The view owns no samples
      // here: it is pointed at the destination anew on each call, so two renders must not share a
      // record at the same time.
      const uint64_t bytes = k * channels * sizeof(float);
      view->SetExternal(destination, bytes, bytes);
      from->depacketizer.Read(*view, k, o, 0);
    };
    // A separate variable, so that Push cannot alter the frame count returned below.
    uint64_t pushed = frames;
    ok = _stretchBuffer->Push(writer, pushed);
  }
  if (_bufferMetrics) _bufferMetrics->OnPushDone(start, ok);
  // The packet's frames are returned even if the push was refused, so the position follows the
  // stream and not the buffer's state.
  return frames;
}

void RtpStretchReceiver::PullDone(int64_t start, bool ok) {
  if (_bufferMetrics) _bufferMetrics->OnPullDone(start, ok);
}

void RtpStretchReceiver::Read(const media::AudioBufferPtr& buffer) {
  if (!buffer || !buffer->IsValid() || !buffer->IsPcm()) return;
  if (_stretchBuffer) {
    const auto start = static_cast<int64_t>(GetPerfTimeMicroseconds());
    PullDone(start, _stretchBuffer->Pull(buffer));
  }
  // A stream that has stopped makes no more deliveries, so the silence has to be noticed from the
  // reading side.
  _streamState.Check();
}

void RtpStretchReceiver::Read(float* const* channels, uint64_t frames) {
  if (frames == 0) return;
  // Held until the end of the call, because the format below is a reference into this record.
  const std::shared_ptr<const ActiveStream> stream = _active.load();
  const media::AudioFormat& format = stream->setup.RtpFormat;
  // Remade whenever the caller asks for another frame count, so its arrays are never overrun.
  if (!_pullBuffer || _pullBuffer->GetNumFrames() != frames || _pullBuffer->GetNumChans() != format.GetNumChans() ||
      _pullBuffer->GetSampleFreq() != format.GetSampleFreq()) {
    _pullBuffer = media::AudioBufferPtr(FloatFormat(format, media::AudioCodecType::PCM32FloatP), frames);
  }
  if (_stretchBuffer && _pullBuffer) {
    const auto start = static_cast<int64_t>(GetPerfTimeMicroseconds());
    PullDone(start, _stretchBuffer->Pull(_pullBuffer));
    // The caller must supply one array per channel of the stream, each with room for the requested
    // frames.
    _pullBuffer->ReadFloatChannels(channels, _pullBuffer->GetNumChans());
  }
  _streamState.Check();
}

void RtpStretchReceiver::ReadChannel(float* destination, uint64_t& frames, uint32_t channel) {
  if (destination == nullptr || frames == 0) return;
  // Channels can be pulled one by one just from a buffer that offers this interface. With another
  // kind the destination and the frame count stay untouched.
  if (auto* channelsBuffer = dynamic_cast<Media::IAsyncStretchBuffer*>(_stretchBuffer.get())) {
    const auto start = static_cast<int64_t>(GetPerfTimeMicroseconds());
    PullDone(start, channelsBuffer->PullChannel(channel, destination, frames));
  }
  _streamState.Check();
}

bool RtpStretchReceiver::IsStreamOk() {
  // Checked first, so the answer also covers silence since the last read.
  _streamState.Check();
  return _streamState.IsOk();
}

// Without a buffer nothing is stretched, hence the neutral ratio 1.0.
double RtpStretchReceiver::GetRatio() { return _stretchBuffer ? _stretchBuffer->GetRatio() : 1.0; }

void RtpStretchReceiver::OnSyncError() {
  if (_metrics) _metrics->OnResync();
  if (_stretchBuffer) _stretchBuffer->OnSyncError();
}

void RtpStretchReceiver::AddTarget(ISyncTarget* target) {
  std::lock_guard lock(_targetsMutex);
  _targets.Add(target);
}

ErrInfo RtpStretchReceiver::DelTarget(ISyncTarget* target) {
  // Render notifies the targets under the same lock, so a removal waits for a notification in
  // progress.
  std::lock_guard lock(_targetsMutex);
  return _targets.Remove(target, ERR_INFO("Network::RtpStretchReceiver::DelTarget"));
}

bool RtpStretchReceiver::DumpStatistics(std::wostream& out) {
  bool result = _metrics && _metrics->DumpStatistics(out);
  // Loaded once, so the number printed and the one remembered agree even if the receiving side
  // counts on meanwhile. The text gives the increase since the last dump: totals of 7 and then 10
  // print 3.
  const uint64_t shortDatagrams = _shortDatagrams.load();
  if (shortDatagrams != _shortDatagramsReported) {
    out << L"\r\nRtpAudioReceiver: short_datagrams=" << shortDatagrams - _shortDatagramsReported;
    _shortDatagramsReported = shortDatagrams;
    result = true;
  }
  const uint64_t foreignDatagrams = _foreignDatagrams.load();
  if (foreignDatagrams != _foreignDatagramsReported) {
    out << L"\r\nRtpAudioReceiver: foreign_datagrams=" << foreignDatagrams - _foreignDatagramsReported;
    _foreignDatagramsReported = foreignDatagrams;
    result = true;
  }
  if (_bufferMetrics && _switches.State) {
    // Gathered in a string first because the same text goes to both the caller's stream and the
    // debug log.
    std::wostringstream text;
    _bufferMetrics->DumpStatistics(text);
    out << text.str();
    if (_log) _log->WriteAlways(text.str());
  }
  // Whatever the buffer writes here does not affect the result, which reflects the receiver's
  // metrics and the two datagram counters.
  if (_stretchBuffer) _stretchBuffer->DumpStatistics(out);
  return result;
}

}  // namespace Network
