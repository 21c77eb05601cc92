/*
 * Joins channels that are written separately into whole frames for a sender. WriteChannel puts
 * samples into a stretch buffer; OnSync, called by the sync manager, pulls one frame of all
 * channels and passes it to the sender's Write. Init has to build the buffer and the frame before
 * it starts the clock, since OnSync uses both without a lock. Shutting down clears the sender
 * pointer first, then stops the clock, and only then lets the frame go.
 */
#include "rtpgraph/send/rtp_audio_channels_renderer.h"

#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/text/format.h"
#include "rtpgraph/send/rtp_audio_sender.h"
#include "rtpgraph/stretch_buffer/stretch_buffer_factory.h"

namespace Network {

namespace {
// Clock units per second of the renderer's clock; a tick is 2 x F / (rate / 1000) units.
constexpr uint32_t kClockRate = 2000;
}  // namespace

// The switches and the sync manager are built from the members _log and _name, because the log
// argument has been moved from by then.
RtpAudioChannelsRenderer::RtpAudioChannelsRenderer(metrics::Registry& registry, const std::wstring& name,
                                                   IRtpAudioSender* sender, std::shared_ptr<IDebugLog> log,
                                                   uint32_t syncType)
    : _name(name),
      _sender(sender),
      _log(std::move(log)),
      _switches(RtpLogSwitches::Read(_log, _name, L"Sender")),
      _registry(registry),
      _syncType(syncType),
      _syncManager(ISyncManager::Create(_name + L".SyncMan", _log && _log->IsLogEnabled(L"RtpChannelsRenderer"))) {}

RtpAudioChannelsRenderer::~RtpAudioChannelsRenderer() {
  _sender.store(nullptr);
  StopClock();
}

ErrInfo RtpAudioChannelsRenderer::Init(const RtpSenderSetup& setup) {
  ErrInfo result = ERR_INFO("Network::RtpAudioChannelsRenderer::Init");
  const uint32_t rate = setup.RtpFormat.GetSampleFreq();
  const std::optional<uint64_t> frameSamples = setup.GetFrameSamples();
  // The tick arithmetic divides by rate / 1000.
  if (rate < 1000) return result.SetText(L"Can't initialize RtpAudioChannelsRenderer: sample rate below 1000 Hz");
  if (!frameSamples || *frameSamples == 0) {
    return result.SetText(L"Can't initialize RtpAudioChannelsRenderer: the set-up gives no samples per RTP frame");
  }
  ErrInfo buffer = InitStretchBuffer(setup);
  if (!buffer.IsOk()) return buffer;
  _setup = setup;
  _frame = media::AudioBufferPtr(
      media::AudioFormat(media::AudioCodecType::PCM32FloatP, rate, setup.RtpFormat.GetNumChans()), *frameSamples);

  (void)_syncManager->SetSyncType(_syncType).MarkHandled();
  _syncManager->AddTarget(this);
  // 480 samples at 48000 Hz give 2 * 480 / 48 = 20 units of a 2000 Hz clock, a tick every 10 ms.
  // The divisions drop fractions: 441 samples at 44100 Hz give 882 / 44 = 20 as well.
  const auto step = static_cast<uint32_t>(2 * *frameSamples / (rate / 1000));
  (void)_syncManager->SetSyncFreq(kClockRate, step).MarkHandled();
  ErrInfo started = _syncManager->Start();
  if (!started.IsOk()) return started;
  return result;
}

ErrInfo RtpAudioChannelsRenderer::InitStretchBuffer(const RtpSenderSetup& setup) {
  ErrInfo result = ERR_INFO("Network::RtpAudioChannelsRenderer::InitStretchBuffer");
  RtpStreamSetup record = setup;
  record.Name = _name + L".StretchBuffer";
  record.LogEnabled = _switches.Log;
  record.ResamplerTimeStats = _switches.State;
  record.RatioTrace = _switches.Trace;
  // Null means that the factory made nothing or that its buffer lacks the asynchronous interface;
  // both end in the error below.
  _buffer = std::dynamic_pointer_cast<Media::IAsyncStretchBuffer>(Media::CreateChannelsStretchBuffer(_registry, record));
  if (!_buffer) return result.SetText(L"Can't initialize RtpAudioChannelsRenderer: no channels stretch buffer");
  // The handler holds its own reference to the log and nothing of the renderer, so it does not
  // depend on the renderer's lifetime.
  _buffer->SetErrorHandler([log = _log](const std::wstring& text) { LogWrite(log, 0, text); });
  return result;
}

// Init does not set the sender pointer again, so a renderer serves one Init; RtpAudioSenderBase
// makes a new one for the next.
void RtpAudioChannelsRenderer::Deinit() {
  _sender.store(nullptr);
  StopClock();
  _frame = media::AudioBufferPtr();
}

void RtpAudioChannelsRenderer::StopClock() {
  (void)_syncManager->Stop().MarkHandled();
  (void)_syncManager->DelTarget(this).MarkHandled();
}

void RtpAudioChannelsRenderer::WriteChannel(const float* samples, uint64_t frames, uint32_t channel) {
  if (frames == 0 || !_buffer) return;
  (void)_buffer->PushChannel(channel, samples, frames);
}

bool RtpAudioChannelsRenderer::DumpStatistics(std::wostream& out) {
  IRtpAudioSender* const sender = _sender.load();
  if (!sender || !sender->DumpStatistics(out)) return false;
  if (!_switches.State) return true;
  return _buffer && _buffer->DumpStatistics(out);
}

void RtpAudioChannelsRenderer::OnSync(ISyncSource* source, int64_t position, uint32_t rate) {
  (void)source;
  (void)position;
  (void)rate;
  // Loaded once, so that the test and the Write below use the same pointer even if Deinit clears
  // it in between.
  IRtpAudioSender* const sender = _sender.load();
  if (!sender || !_frame) return;
  // A buffer short of a frame yields its underflow output: a frame goes out on every tick.
  (void)_buffer->Pull(_frame);
  sender->Write(_frame);
}

}  // namespace Network
