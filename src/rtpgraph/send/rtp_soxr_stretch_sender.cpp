/*
 * Resamples written audio by an adjustable ratio and passes the result to an inner sender made for
 * the stream's format. Both Write overloads bring their input to interleaved 32-bit float, using
 * _frameBuffer where it has to be rearranged or converted, and Resample runs it through the
 * resampler into _outputBuffer and on to the inner sender. SetRatio only stores a request, which
 * the next Resample picks up. Writes before Init or after Deinit are ignored, because
 * _streamFormat is null then.
 */
#include "rtpgraph/send/rtp_soxr_stretch_sender.h"

#include <cmath>
#include <ostream>

#include "foundation/debug_log/debug_log_access.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/time/perf_counter.h"
#include "media/buffers/audio_buffer.h"
#include "rtpgraph/send/create_rtp_audio_sender.h"
#include "rtpgraph/stats/metric_labels.h"

namespace Network {

namespace {

// The stretch sender's resampler: the sixth-order Bezier engine.
constexpr uint64_t kResamplerKind = 0;
// Performance-counter ticks per microsecond.
constexpr int32_t kTicksPerMicrosecond = 10;

// Times a step into an interval statistic when `on`.
class StepTimer {
 public:
  // A start of 0 doubles as the "off" mark, so a disabled timer neither reads the clock nor
  // touches the statistic. Recording in the destructor covers every return path of the timed
  // scope.
  StepTimer(IntervalStatistic& statistic, bool on) : _statistic(statistic), _start(on ? GetPerfCounter() : 0) {}
  ~StepTimer() {
    if (_start != 0) _statistic.AddStep(static_cast<int64_t>(_start), static_cast<int64_t>(GetPerfCounter()));
  }
  // A copy would record the same step twice.
  StepTimer(const StepTimer&) = delete;
  StepTimer& operator=(const StepTimer&) = delete;

 private:
  IntervalStatistic& _statistic;
  const uint64_t _start;
};

}  // namespace

RtpSoxrStretchSender::RtpSoxrStretchSender(metrics::Registry& registry, const metrics::Labels& labels,
                                           const std::wstring& name, INetManager& netManager)
    : RtpSoxrStretchSender(registry, labels, name, netManager, dsp::CreateStretchSenderResampler(kResamplerKind)) {}

// _switches is read through _log and _name, so those two must stay declared ahead of it in the
// class.
RtpSoxrStretchSender::RtpSoxrStretchSender(metrics::Registry& registry, const metrics::Labels& labels,
                                           const std::wstring& name, INetManager& netManager,
                                           std::unique_ptr<dsp::IAudioResamplerDirect> resampler)
    : RtpSoxrAudioSenderMetrics(registry, labels),
      _name(name + L".Sender"),
      _registry(registry),
      _labels(labels),
      _netManager(netManager),
      _log(GetEnvironmentDebugLog()),
      _switches(RtpLogSwitches::Read(_log, _name, L"Sender")),
      _resampler(std::move(resampler)) {
  _totalTime.Setup(kTicksPerMicrosecond, 1.0);
  _resampleTime.Setup(kTicksPerMicrosecond, 1.0);
}

RtpSoxrStretchSender::~RtpSoxrStretchSender() { Deinit(); }

void RtpSoxrStretchSender::SetRatio(double ratio, uint32_t slew) {
  // The finiteness test is needed for NaN, which passes the second test because every comparison
  // with it is false.
  if (!std::isfinite(ratio) || ratio <= 0.0) return;
  // Resample compares only the ratio, so a new slew sent with an unchanged ratio starts nothing;
  // it is used at the next change of ratio.
  _requestedSlew.store(slew, std::memory_order_relaxed);
  _requestedRatio.store(ratio, std::memory_order_relaxed);
}

ErrInfo RtpSoxrStretchSender::Init(const RtpSenderSetup& setup) {
  ErrInfo result = ERR_INFO("Network::RtpSoxrStretchSender::Init");
  const media::AudioFormat& format = setup.RtpFormat;
  if (!format.IsValid()) return result.SetText(L"Invalid audio format");
  // The frame buffer is sized by the packet length; without one there is nothing to size it by.
  if (!setup.RtpAudioDataLength) return result.SetText(L"Can't initialize RtpSoxrStretchSender: no packet length");
  const uint32_t channels = format.GetNumChans();
  _streamFormat = std::make_shared<media::AudioFormat>(media::AudioCodecType::PCM32Float, format.GetSampleFreq(),
                                                       channels);
  // A packet length of 5 gives 240 frames at 48000 Hz and 220 at 44100 Hz, where the half frame is
  // cut off. This is only a starting size: the buffer overload of Write resizes to its own frame
  // count.
  const uint64_t packetFrames = uint64_t{format.GetSampleFreq()} * *setup.RtpAudioDataLength / 1000;
  _frameBuffer = media::AudioBufferPtr(_streamFormat, packetFrames);

  // The inner sender's labels hold the device id alone, not the labels this object was constructed
  // with.
  metrics::Labels labels;
  labels.insert(MakeDeviceIdLabel(setup.DeviceId));
  // On a repeated Init the previous inner sender is shut down before its replacement is created.
  if (_inner) _inner->Deinit();
  _inner = CreateRtpAudioSender(_registry, labels, format, _name, _netManager);
  if (!_inner) return result.SetText(L"Can't create AudioSender - invalid audio format specified");
  ErrInfo inner = _inner->Init(setup);
  if (!inner.IsOk()) return inner;
  // A largest ratio of 1.1, starting at 1.0; the Bezier engine always accepts.
  (void)_resampler->Init(1.1, 1.0, channels, true, 0);
  return result;
}

void RtpSoxrStretchSender::Deinit() {
  // Each step tolerates having been done already, so the destructor may follow an explicit Deinit.
  // The resampler is cleared but kept, which lets Init be called again.
  if (_inner) _inner->Deinit();
  _inner.reset();
  if (_resampler) _resampler->Clear();
  _streamFormat.reset();
  _frameBuffer = media::AudioBufferPtr();
  _outputBuffer = media::AudioBufferPtr();
}

bool RtpSoxrStretchSender::DumpStatistics(std::wostream& out) {
  const IntervalStatisticSnapshot total = _totalTime.TakeSnapshot(true);
  const IntervalStatisticSnapshot resample = _resampleTime.TakeSnapshot(true);
  // When the metrics base returns false, neither this sender's line nor the inner sender's
  // statistics are written.
  if (!RtpSoxrAudioSenderMetrics::DumpStatistics(out)) return false;
  out << LineSeparator() << L"STATISTICS: " << _name << L".State: [SoxrStretchSender]: " << total << L"; "
      << resample;
  if (_inner) _inner->DumpStatistics(out);
  return true;
}

void RtpSoxrStretchSender::Write(std::span<const float* const> channels, uint64_t frames) {
  if (!_streamFormat || frames == 0 || channels.size() != _streamFormat->GetNumChans()) return;
  // Started after the checks, so ignored writes don't enter the statistic.
  const StepTimer timer(_totalTime, _switches.State);
  // A single channel is already in interleaved order and needs no copy.
  if (channels.size() == 1) {
    Resample(channels[0], frames);
    return;
  }
  // Stereo arrays a0 a1 and b0 b1 become a0 b0 a1 b1. If fewer frames are stored than were given,
  // the whole write is dropped.
  if (_frameBuffer->WriteChannels(reinterpret_cast<const void* const*>(channels.data()), 32, true, frames,
                                  static_cast<uint32_t>(channels.size())) != frames) {
    return;
  }
  Resample(reinterpret_cast<const float*>(_frameBuffer->GetData()), frames);
}

void RtpSoxrStretchSender::Write(const media::AudioBufferPtr& buffer) {
  if (!_streamFormat || !buffer || !buffer->IsValid() || !buffer->IsPcm() ||
      buffer->GetNumChans() != _streamFormat->GetNumChans()) {
    return;
  }
  const StepTimer timer(_totalTime, _switches.State);
  const uint64_t frames = buffer->GetNumFrames();
  const media::AudioCodecType type = buffer->GetCodecType();
  // With one channel, planar and interleaved float have the same layout, so both go to the
  // resampler without conversion.
  const bool interleavedFloat = type == media::AudioCodecType::PCM32Float ||
                                (buffer->GetNumChans() == 1 && type == media::AudioCodecType::PCM32FloatP);
  if (interleavedFloat) {
    Resample(reinterpret_cast<const float*>(buffer->GetData()), frames);
    return;
  }
  if (!_frameBuffer) _frameBuffer = media::AudioBufferPtr(_streamFormat, frames);
  // The order matters: the resize makes room for exactly the frames that ReadFloat then writes
  // through the raw pointer.
  if (frames == 0 || !_frameBuffer->ResizeFrames(frames) ||
      buffer->ReadFloat(reinterpret_cast<float*>(_frameBuffer->GetData()), _streamFormat->GetNumChans(), false) !=
          frames) {
    return;
  }
  Resample(reinterpret_cast<const float*>(_frameBuffer->GetData()), frames);
}

void RtpSoxrStretchSender::WriteChannel(const float* samples, uint64_t& frames, uint32_t channel) {
  (void)samples;
  (void)frames;
  (void)channel;
}

void RtpSoxrStretchSender::Resample(const float* input, uint64_t frames) {
  if (!_inner || frames == 0) return;
  const double requested = _requestedRatio.load(std::memory_order_relaxed);
  // The resampler is told only of changes, while OnRatio below gets the current ratio on every
  // call.
  if (requested != _appliedRatio) {
    _appliedRatio = requested;
    _resampler->SetIoRatio(_appliedRatio, _requestedSlew.load(std::memory_order_relaxed));
  }
  OnRatio(_appliedRatio);

  // Ratios near 1 produce about as many frames as they take, so 480 frames in get room for 960
  // out. If a pass still stops short of the input's end, the loop offers the rest again.
  const uint64_t room = 2 * frames;
  if (!_outputBuffer) _outputBuffer = media::AudioBufferPtr(_streamFormat, room);
  if (!_outputBuffer) return;
  const uint32_t channels = _streamFormat->GetNumChans();
  uint64_t position = 0;
  while (position < frames) {
    // The previous pass shrank the buffer to the frames it produced, so the full room has to be
    // restored before the resampler writes into it.
    if (!_outputBuffer->ResizeFrames(room)) return;
    uint64_t used = 0;
    uint64_t produced = 0;
    bool ok = false;
    {
      // The inner braces end this timer before the inner sender runs, keeping sending out of the
      // resampling time; _totalTime includes both.
      const StepTimer timer(_resampleTime, _switches.State);
      // Positions count frames but the pointer counts samples: in stereo, position 100 starts at
      // sample 200.
      ok = _resampler->Process(input + position * channels, frames - position, used,
                               reinterpret_cast<float*>(_outputBuffer->GetData()), room, produced);
    }
    // Output is passed on even from a pass that failed or took no input. The next pass overwrites
    // this buffer, so the inner sender must be done with it when Write returns.
    if (produced > 0 && _outputBuffer->ResizeFrames(produced)) _inner->Write(_outputBuffer);
    // A pass that takes no input would take none the next time either.
    if (!ok || used == 0) break;
    position += used;
  }
}

}  // namespace Network
