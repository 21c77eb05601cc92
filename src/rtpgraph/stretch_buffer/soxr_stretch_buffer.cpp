/*
 * Shared core of the two resampling variants. The public transfers bring samples into interleaved
 * float, count the frames, hand them to the variant's PushFloat, PushWriter or PullFloat and
 * report the timing afterwards. The protected helpers change the store under the lock the variant
 * holds, and tell the ratio control of the trims and padding they make in the running buffer. Two
 * debts, for silence played and for frames trimmed, are settled later as the fill allows. Until
 * Init has succeeded, the transfers return false and do nothing.
 */
#include "rtpgraph/stretch_buffer/soxr_stretch_buffer.h"

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <ostream>
#include <sstream>

#include "foundation/crash/fixed_text.h"
#include "foundation/debug_log/debug_log_access.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/time/perf_counter.h"
#include "rtpgraph/stretch_buffer/stretch_buffer_setup_check.h"

namespace Media {

namespace {

constexpr const char* kInitMethod = "Media::SoxrStretchBuffer::Init";
constexpr int kSoxrVerboseLevel = 5;
// The log prefix, a limited line's text and its left-out count.
constexpr size_t kLimitedLineBytes = 512;

std::atomic<int> g_failResamplerInits{0};

// Claims one pending test failure, if there is one. A failed exchange reloads `pending`, so the
// loop ends either with one claimed or with none left, and two threads cannot claim the same one.
bool TakeResamplerInitFailure() noexcept {
  int pending = g_failResamplerInits.load();
  while (pending > 0 && !g_failResamplerInits.compare_exchange_weak(pending, pending - 1)) {
  }
  return pending > 0;
}

// The buffer's samples are already laid out as the store keeps them: 32-bit float, interleaved
// (one channel is both), of the store's channel count.
bool IsStoreLayout(const media::AudioBuffer& buffer, uint32_t channels) {
  const media::AudioCodecType type = buffer.GetCodecType();
  if (buffer.GetNumChans() != channels) return false;
  return type == media::AudioCodecType::PCM32Float || (channels == 1 && type == media::AudioCodecType::PCM32FloatP);
}

}  // namespace

SoxrStretchBuffer::SoxrStretchBuffer(metrics::Registry& registry, metrics::Labels labels, std::wstring name)
    : _registry(registry), _labels(std::move(labels)), _name(std::move(name)), _logPrefix(_name + L".Soxr") {}

ErrInfo SoxrStretchBuffer::Init(const Network::RtpStreamSetup& record) {
  std::lock_guard lock(_mutex);
  if (_initialized.load()) return ERR_INFO(kInitMethod).SetText(L"SoxrStretchBuffer is already Initialized");
  _logEnabled = record.LogEnabled;
  if (_logEnabled) Log(L": Soxr StretchBuffer created.", kSoxrVerboseLevel);

  StretchBufferSetup setup = StretchBufferSetup::FromRtpIoInfo(record);
  // The set-up is corrected before it is stored, so the frame counts below and GetSetup agree.
  CheckStretchBufferSetup(setup, _logPrefix);
  _setup = setup;
  const uint64_t rate = setup.RtpFormat.GetSampleFreq();
  _channels = setup.RtpFormat.GetNumChans();
  _slewFrames = rate * setup.SlewMs / 1000;
  // Integer division rounds down to whole frames: 40 ms at 48000 Hz gives 40 * 48000 / 1000 =
  // 1920. The 64-bit operand keeps the product from overflowing 32 bits.
  _targetFrames = uint64_t{setup.TargetMs()} * rate / 1000;
  const uint64_t capacityFrames = uint64_t{setup.SizeMs()} * rate / 1000;
  _capacitySamples = _channels * capacityFrames;
  // Clearing first sets the capacity to 0, so Reserve then makes the ring exactly as large as
  // `_capacitySamples`, which FreeSamples and the overflow trim measure against.
  _store.Clear();
  _store.Reserve(_capacitySamples);

  _pushConversion = media::AudioBufferPtr(setup.RtpFormat, capacityFrames);
  _pullScratch.assign(_capacitySamples, 0.0f);
  if (!_pushConversion) return ERR_INFO(kInitMethod).SetText(L"Wrong setup parameters for Soxr buffer");

  _resampler = dsp::CreateAudioResamplerDirect(static_cast<int32_t>(setup.SyncParams.ResamplerType));
  // No resampler at all is not an error here; only one that exists and refuses its parameters is.
  // A pending test failure is claimed first and then stands in for the real Init, which is not
  // called.
  if (_resampler && (TakeResamplerInitFailure() || !_resampler->Init(1.1, 1.0, _channels, true, 0))) {
    if (const std::shared_ptr<IDebugLog> log = GetEnvironmentDebugLog()) log->Write(L"Cannot initialize " + _logPrefix, 0);
    _resampler.reset();
    return ERR_INFO(kInitMethod).SetText(L"Error upon creating SoxrStretchBuffer: ");
  }

  _state = SoxrBufferState::Filling;
  _metrics = std::make_unique<Network::RtpSoxrStretchBufferMetrics>(_registry, _labels, _setup, this);
  _initialized.store(true);
  _pushedFrames.store(0);
  _pulledFrames.store(0);
  StretchRatioSetup control;
  control.SampleRate = static_cast<uint32_t>(rate);
  control.TargetFrames = _targetFrames;
  control.InitialRatio = setup.InitialIoRatio;
  // Percent to fraction: 5 becomes 0.05.
  control.MaxRatioChange = setup.MaxIoRatioChange / 100.0;
  control.RealIoRatioEnabled = setup.RealIoRatioEnabled;
  control.RatioTrace = setup.RatioTrace;
  control.LogPrefix = _logPrefix;
  _control.Init(control);
  if (_logEnabled) Log(L": Soxr StretchBuffer init OK.", kSoxrVerboseLevel);
  return ERR_INFO(kInitMethod);
}

// Samples already in the store's layout go to the variant without a copy; others go through
// `_pushConversion`, which has to take every frame or the push fails.
bool SoxrStretchBuffer::Push(const media::AudioBufferPtr& buffer) {
  if (!_initialized.load() || !buffer || !buffer->IsValid() || buffer->GetNumFrames() == 0) return false;
  const int64_t start = Now();
  const uint64_t frames = buffer->GetNumFrames();
  const float* samples = nullptr;
  if (IsStoreLayout(*buffer, _channels)) {
    samples = reinterpret_cast<const float*>(buffer->GetData());
  } else {
    const bool converted =
        _pushConversion->ResizeFrames(frames) && _pushConversion->CopyFrames(*buffer, 0, 0, frames) == frames;
    _metrics->OnConversionDone(start);
    if (!converted) {
      _metrics->OnPushDone(start, false);
      return false;
    }
    samples = reinterpret_cast<const float*>(_pushConversion->GetData());
  }
  // Counted only after a successful conversion, so a failed one does not make the producer look
  // started.
  CountPushed(frames);
  const bool result = PushFloat(samples, frames);
  _metrics->OnPushDone(start, result);
  return result;
}

bool SoxrStretchBuffer::Push(const StretchBufferWriter& writer, uint64_t& frames) {
  if (!_initialized.load()) return false;
  const int64_t start = Now();
  // Counted before the transfer, so that the variant's NotStarted already takes this push into
  // account.
  CountPushed(frames);
  const bool result = PushWriter(writer, frames);
  _metrics->OnPushDone(start, result);
  return result;
}

bool SoxrStretchBuffer::Push(const float* samples, uint64_t& frames) {
  if (!_initialized.load() || samples == nullptr) return false;
  const int64_t start = Now();
  const float* interleaved = samples;
  // A single channel is already in the store's order; several are rearranged in the conversion
  // buffer first.
  if (_channels > 1) {
    const bool converted =
        _pushConversion->ResizeFrames(frames) && _pushConversion->WriteFloat(samples, frames, _channels, true) == frames;
    _metrics->OnConversionDone(start);
    if (!converted) {
      _metrics->OnPushDone(start, false);
      return false;
    }
    interleaved = reinterpret_cast<const float*>(_pushConversion->GetData());
  }
  CountPushed(frames);
  const bool result = PushFloat(interleaved, frames);
  _metrics->OnPushDone(start, result);
  return result;
}

// The destination is planar, one channel's frames after the other's, while the store is
// interleaved. Several channels therefore go through the scratch; one channel is the same in both
// layouts and is pulled directly.
bool SoxrStretchBuffer::Pull(float* destination, uint64_t& frames) {
  if (!_initialized.load() || destination == nullptr) return false;
  const int64_t start = Now();
  CountPulled(frames);
  if (_channels == 1) {
    const bool result = PullFloat(destination, frames);
    _metrics->OnPullDone(start, result);
    return result;
  }
  float* scratch = PullScratch(_channels * frames);
  const bool result = PullFloat(scratch, frames);
  const int64_t conversion = Now();
  for (uint64_t frame = 0; frame < frames; ++frame) {
    for (uint32_t channel = 0; channel < _channels; ++channel) {
      // With 2 channels and 480 frames, frame 3 of channel 1 moves from scratch[7] to
      // destination[483].
      destination[channel * frames + frame] = scratch[frame * _channels + channel];
    }
  }
  _metrics->OnConversionDone(conversion);
  _metrics->OnPullDone(start, result);
  return result;
}

bool SoxrStretchBuffer::Pull(const media::AudioBufferPtr& buffer) {
  if (!_initialized.load() || !buffer || !buffer->IsValid() || !buffer->IsPcm()) return false;
  // Another channel count would have the store's frames land in the wrong places.
  if (buffer->GetNumChans() != _channels) return false;
  const int64_t start = Now();
  const uint64_t frames = buffer->GetNumFrames();
  CountPulled(frames);
  if (IsStoreLayout(*buffer, _channels)) {
    const bool result = PullFloat(reinterpret_cast<float*>(buffer->GetData()), frames);
    _metrics->OnPullDone(start, result);
    return result;
  }
  float* scratch = PullScratch(_channels * frames);
  const bool result = PullFloat(scratch, frames);
  const int64_t conversion = Now();
  // Written whatever `result` says: a pull that ran short still has something to play, its missing
  // frames being silence.
  buffer->WriteFloat(scratch, frames, _channels, false);
  _metrics->OnConversionDone(conversion);
  _metrics->OnPullDone(start, result);
  return result;
}

uint64_t SoxrStretchBuffer::GetSize() {
  std::lock_guard lock(_mutex);
  return Level();
}

void SoxrStretchBuffer::SetMessageHandler(MessageHandler handler) { _messageHandler = std::move(handler); }

void SoxrStretchBuffer::SetErrorHandler(MessageHandler handler) { _errorHandler = std::move(handler); }

// Only marks the request. The resampler may be running outside the lock at this moment, so the
// work waits for the next StateStep.
void SoxrStretchBuffer::OnSyncError() {
  std::lock_guard lock(_mutex);
  _state = SoxrBufferState::ReinitRequested;
  if (_logEnabled) LogLimited(_syncErrorLines, L": OnSyncError");
}

bool SoxrStretchBuffer::DumpStatistics(std::wostream& out) {
  if (!_initialized.load()) return false;
  // The text is built once, so the stream and the debug log show the same figures.
  std::wostringstream text;
  _metrics->DumpStatistics(text);
  out << text.str();
  if (const std::shared_ptr<IDebugLog> log = GetEnvironmentDebugLog()) log->WriteAlways(text.str());
  return false;
}

void SoxrStretchBuffer::FailResamplerInitsForTest(int count) noexcept { g_failResamplerInits.store(count); }

double SoxrStretchBuffer::GetMeasuredRatio() {
  std::lock_guard lock(_mutex);
  // The estimator may be absent, and the lock keeps the ratio control from being changed by a
  // transfer while it is read.
  const RealIoRatioEstimator* estimator = _control.GetEstimator();
  return estimator ? estimator->Ratio() : 1.0;
}

SoxrBufferState SoxrStretchBuffer::GetState() {
  std::lock_guard lock(_mutex);
  return _state;
}

void SoxrStretchBuffer::StateStep() {
  if (_state == SoxrBufferState::ReinitRequested) Reinit();
}

// Returns to filling with no debts and the newest frames of the store, at most the target's worth.
// With both counters at 0, NotStarted holds until each side has made another transfer.
void SoxrStretchBuffer::Reinit() {
  _control.Reinit(_resampler.get(), _slewFrames);
  _silenceOwed = 0;
  _trimOwed = 0;
  _state = SoxrBufferState::Filling;
  _pushedFrames.store(0);
  _pulledFrames.store(0);
  const uint64_t keep = _channels * _targetFrames;
  if (_store.GetCount() > keep) _store.Drop(_store.GetCount() - keep);
  // Frames to milliseconds: a value of 48 at 48000 Hz is reported as 1 ms.
  ReportRatio(_setup.RatioTrace, _control.GetFillLevelFilter().MedianDeviation() * 1000.0 / SampleRate());
  if (_logEnabled) LogLimited(_reinitLines, L": Reinited");
}

// Does nothing until the control has watched the filling long enough. Then the surplus goes first,
// which reaches the control as a shift, and only afterwards is the control started.
void SoxrStretchBuffer::FillingPull(uint64_t frames) {
  if (!_control.OnFillingPull(Level(), frames)) return;
  DropOldest(_control.StartExcess());
  _state = SoxrBufferState::Running;
  _control.Start();
}

void SoxrStretchBuffer::PayBackSilence(const float*& samples, uint64_t& frames) {
  // Only frames that come settle the debt: a pull that found none has not heard from the network.
  if (_silenceOwed == 0 || frames == 0) return;
  const int64_t excess = _control.Excess();
  // With nothing above the target there is no surplus left to remove, so the rest of the debt is
  // written off.
  if (excess <= 0) {
    _silenceOwed = 0;
    _control.CaughtUp();
    return;
  }
  // Owing 480 with 960 new frames and an excess of 200 drops 200; the other 280 wait for later
  // frames. The excess limit keeps the payback from pushing the fill below the target.
  const uint64_t drop = std::min({_silenceOwed, frames, uint64_t(excess)});
  samples += drop * _channels;
  frames -= drop;
  _silenceOwed -= drop;
  Dropped(drop);
  if (_silenceOwed == 0) _control.CaughtUp();
}

void SoxrStretchBuffer::TrimForOverflow(const float*& samples, uint64_t& frames, uint64_t keep) {
  const uint64_t stored = _store.GetCount() / _channels;
  const uint64_t capacity = _capacitySamples / _channels;
  // With a capacity of 4800, 4600 stored and 480 new frames, 280 have to go.
  const uint64_t needed = stored + frames > capacity ? stored + frames - capacity : 0;
  uint64_t trim = needed;
  const bool running = _state == SoxrBufferState::Running;
  const int64_t excess = running ? _control.Excess() : 0;
  if (running) {
    const uint64_t spare = stored + frames > keep ? stored + frames - keep : 0;
    // While running, a larger excess is removed in the same step, as far as `keep` leaves it
    // spare. In that example an excess of 1000 with a `keep` of 480 trims 1000 instead of 280.
    if (excess > int64_t(needed)) trim = std::max(needed, std::min(uint64_t(excess), spare));
  }
  trim = std::min(trim, stored + frames);
  if (trim == 0) return;
  // Only what was cut beyond the excess becomes a debt: trimming 280 with an excess of 100 adds
  // 180. A negative excess counts as 0, so the debt never grows by more than the trim.
  if (running && excess < int64_t(trim)) _trimOwed += trim - uint64_t(std::max<int64_t>(excess, 0));
  // Stored frames are older than the new ones, so new ones are lost only when the store alone
  // cannot cover the trim.
  const uint64_t fromStore = std::min(trim, stored);
  _store.Drop(fromStore * _channels);
  samples += (trim - fromStore) * _channels;
  frames -= trim - fromStore;
  // Reported after the store has shrunk, because Dropped passes on the level as it is now.
  Dropped(trim);
}

void SoxrStretchBuffer::PayBackTrim() {
  if (_trimOwed == 0) return;
  const int64_t excess = _control.Excess();
  if (excess >= 0) {
    _trimOwed = 0;
    return;
  }
  const uint64_t level = Level();
  // The momentary level is at the target or above it, so the debt is kept for a later pull.
  if (level >= _targetFrames) return;
  // Owing 300 with an excess of -200, a target of 1920 and a level of 1800 pads 120, given enough
  // free space, and leaves 180 owed.
  const uint64_t pad = std::min({_trimOwed, uint64_t(-excess), _targetFrames - level, FreeSamples() / _channels});
  if (pad == 0) return;
  PadSilence(pad);
  _trimOwed -= pad;
}

void SoxrStretchBuffer::Pulled(uint64_t frames) { Rebase(L"consumer", _control.OnPull(Level(), frames)); }

void SoxrStretchBuffer::Pushed(uint64_t frames) {
  if (_state == SoxrBufferState::Running) Rebase(L"producer", _control.OnPush(Level(), frames));
}

// `skipped` only triggers the correction and fills in the log line; the size of the trim or
// padding comes from the control's excess.
void SoxrStretchBuffer::Rebase(const wchar_t* side, int64_t skipped) {
  if (skipped == 0) return;
  const int64_t excess = _control.Excess();
  if (excess > 0) {
    DropOldest(uint64_t(excess));
  } else if (excess < 0) {
    // Limited to the free space, since a larger padding would make the ring grow and allocate.
    PadSilence(std::min(uint64_t(-excess), FreeSamples() / _channels));
  }
  if (!LogEnabled()) return;
  wchar_t line[96];
  // A negative result means the text did not fit or could not be formatted; the line is then left
  // out.
  if (std::swprintf(line, std::size(line), L": The %ls's position jumped by %.1f ms; the fill is back at the target", side,
                    double(skipped) * 1000.0 / SampleRate()) > 0) {
    LogLimited(_jumpLines, line);
  }
}

void SoxrStretchBuffer::DropOldest(uint64_t frames) {
  const uint64_t trim = std::min(frames, _store.GetCount() / _channels);
  if (trim == 0) return;
  _store.Drop(trim * _channels);
  Dropped(trim);
}

// The generator may be called twice when the free space wraps; it ignores the offset because each
// piece is zeros. Callers limit `frames` to the free space.
void SoxrStretchBuffer::PadSilence(uint64_t frames) {
  _store.PushGenerated([](float* to, uint64_t samples, uint64_t) { std::fill_n(to, samples, 0.0f); }, frames * _channels);
  _control.OnShift(Level(), static_cast<int64_t>(frames));
}

void SoxrStretchBuffer::PadForUnderflow(float* destination, uint64_t copied, uint64_t frames) {
  Silence(destination + copied * _channels, frames - copied);
  _control.OnUnderflow(Level(), frames - copied);
  // Only the silence actually played is owed: finding 100 of 480 frames adds 380. The extra
  // padding of the store below is not part of this debt.
  _silenceOwed += frames - copied;
  const int64_t missing = -_control.Excess();
  if (missing <= 0) return;
  PadSilence(std::min(uint64_t(missing), FreeSamples() / _channels));
}

void SoxrStretchBuffer::HandleRatio(uint64_t frames) {
  if (_state != SoxrBufferState::Running) return;
  const StretchRatioControl::Step step = _control.HandleRatio(frames, _resampler.get());
  if (step.updated) ReportRatio(step.traced, step.levelMs);
}

void SoxrStretchBuffer::ReportRatio(bool traced, double levelMs) {
  if (traced) _metrics->OnIoRatio(_control.GetRatio());
  _metrics->OnBufferLevel(levelMs);
}

void SoxrStretchBuffer::ResamplingDone(int64_t start) { _metrics->OnResamplingDone(start); }

int64_t SoxrStretchBuffer::Now() noexcept { return static_cast<int64_t>(GetPerfTimeMicroseconds()); }

void SoxrStretchBuffer::Silence(float* destination, uint64_t frames) const noexcept {
  std::fill_n(destination, _channels * frames, 0.0f);
}

void SoxrStretchBuffer::Log(const wchar_t* text, int level) const {
  if (const std::shared_ptr<IDebugLog> log = GetEnvironmentDebugLog()) log->Write(_logPrefix + text, level);
}

void SoxrStretchBuffer::LogLimited(RepeatLimiter& limiter, std::wstring_view text) const {
  uint64_t leftOut = 0;
  // Asked first, so a line that is held back costs no text building.
  if (!limiter.Admit(leftOut)) return;
  const std::shared_ptr<IDebugLog> log = GetEnvironmentDebugLog();
  if (!log) return;
  // Built in fixed storage: these lines come from the device thread and the receiving socket loop.
  char buffer[kLimitedLineBytes];
  FixedText line(buffer, sizeof buffer);
  line.Append(std::wstring_view(_logPrefix));
  line.Append(text);
  limiter.Write(log, 0, line, leftOut);
}

// Until the other side has started, a side counts only its first transfer: three pushes of 480
// before any pull leave 480. From then on both sides count everything, so their totals start from
// about the same moment.
void SoxrStretchBuffer::CountPushed(uint64_t frames) noexcept {
  if (_pushedFrames.load() == 0 || _pulledFrames.load() != 0) _pushedFrames.fetch_add(frames);
}

void SoxrStretchBuffer::CountPulled(uint64_t frames) noexcept {
  if (_pushedFrames.load() != 0 || _pulledFrames.load() == 0) _pulledFrames.fetch_add(frames);
}

float* SoxrStretchBuffer::PullScratch(uint64_t samples) {
  // Init made room for the store's capacity, so this allocates only when a pull asks for more than
  // that.
  if (_pullScratch.size() < samples) _pullScratch.resize(samples);
  return _pullScratch.data();
}

}  // namespace Media
