/*
 * Repairs a soxr buffer's set-up in place, replacing each value out of range by a default or by
 * the nearest bound. A correction is logged at once and its name kept, so that one closing line
 * can list them all. The size must be settled before the target, whose upper bound is derived from
 * it.
 */
#include "rtpgraph/stretch_buffer/stretch_buffer_setup_check.h"

#include <vector>

#include "foundation/debug_log/debug_log_access.h"
#include "foundation/debug_log/debug_log_interface.h"

namespace Media {

namespace {

constexpr uint32_t kDefaultRate = 16000;
constexpr uint32_t kMinTargetMs = 5;
constexpr uint32_t kTargetHeadroomMs = 5;  // the target stays this far below the size
constexpr double kMinInitialRatio = 0.1;
constexpr double kMaxInitialRatio = 2.0;
constexpr uint64_t kDefaultRatioUpdatePeriod = 500;
constexpr double kMinRatioChange = 0.1;
constexpr double kDefaultRatioChange = 5.0;

// Collects what was corrected during one check. It keeps a reference to the prefix and bare
// pointers to the names, so the prefix must outlive it and the names should be string literals.
class Corrections {
 public:
  explicit Corrections(const std::wstring& logPrefix) : _prefix(logPrefix), _log(GetEnvironmentDebugLog()) {}

  void Bad(const wchar_t* text, const wchar_t* name) {
    Write(_prefix + L": Bad init parameter: " + text);
    _names.emplace_back(name);
  }
  // Unlike Bad, adds no marker of its own, so the text must bring its leading colon.
  void Note(const wchar_t* text, const wchar_t* name) {
    Write(_prefix + text);
    _names.emplace_back(name);
  }
  void Finish() {
    if (_names.empty()) return;
    std::wstring line = _prefix + L": Your attention is needed to the following parameters: ";
    for (size_t i = 0; i < _names.size(); ++i) {
      if (i != 0) line += L", ";
      line += _names[i];
    }
    Write(line + L".");
  }

 private:
  void Write(std::wstring&& line) {
    // Without a debug log nothing is written, yet the corrections still apply.
    if (_log) _log->Write(std::move(line), 0);
  }

  const std::wstring& _prefix;
  std::shared_ptr<IDebugLog> _log;
  std::vector<const wchar_t*> _names;
};

}  // namespace

void CheckStretchBufferSetup(StretchBufferSetup& setup, const std::wstring& logPrefix) {
  Corrections corrections(logPrefix);
  const media::AudioFormat& format = setup.RtpFormat;
  uint32_t rate = format.GetSampleFreq();
  uint32_t channels = format.GetNumChans();
  if (rate == 0) {
    rate = kDefaultRate;
    corrections.Bad(L"Stretch buffer frequency is changed from 0 to 16000", L"frequency");
  } else if (rate % 1000 != 0) {
    // Only reported, not changed: 44100 leaves a remainder of 100 and stays 44100.
    corrections.Note(L": Frequency is not a multiplier of 1000.", L"frequency");
  }
  if (channels == 0) {
    channels = 1;
    corrections.Bad(L"Stretch buffer channels amount is changed from 0 to 1.", L"channels amount");
  }
  // The sample type becomes 32-bit float whatever the record named; only rate and channels carry
  // over.
  setup.RtpFormat = media::AudioFormat(media::AudioCodecType::PCM32Float, rate, channels);

  uint32_t sizeMs = setup.SizeMs();
  // A size below the minimum jumps past it: 9 becomes 20, while 10 and 15 stay as they are.
  if (sizeMs < kMinStretchBufferSizeMs) {
    sizeMs = kRaisedStretchBufferSizeMs;
    corrections.Bad(L"Stretch buffer size changed to 20 ms.", L"buffer size");
  } else if (sizeMs > kMaxStretchBufferSizeMs) {
    sizeMs = kMaxStretchBufferSizeMs;
    corrections.Bad(L"Stretch buffer size changed to 10000 ms.", L"buffer size");
  }
  uint32_t targetMs = setup.TargetMs();
  // The size is at least 10 by now, so the subtraction cannot wrap and the upper bound is never
  // below 5. With a size of 20, a target of 50 becomes 15 and a target of 2 becomes 5; with a size
  // of 10 only 5 is left.
  if (targetMs < kMinTargetMs || targetMs > sizeMs - kTargetHeadroomMs) {
    if (targetMs < kMinTargetMs) targetMs = kMinTargetMs;
    if (targetMs > sizeMs - kTargetHeadroomMs) targetMs = sizeMs - kTargetHeadroomMs;
    corrections.Bad(L"Stretch buffer target size changed.", L"buffer target");
  }
  setup.RecvDelayMax = static_cast<int32_t>(sizeMs);
  setup.RecvDelay = static_cast<int32_t>(targetMs);

  // NaN fails both range comparisons, so the comparison with itself is what catches it.
  if (setup.InitialIoRatio > kMaxInitialRatio || setup.InitialIoRatio < kMinInitialRatio ||
      setup.InitialIoRatio != setup.InitialIoRatio) {
    setup.InitialIoRatio = 1.0;
    corrections.Bad(L"Initial io ratio is changed to 1.", L"initial io ratio");
  }
  if (setup.RealIoRatioUpdatePeriod == 0) {
    setup.RealIoRatioUpdatePeriod = kDefaultRatioUpdatePeriod;
    corrections.Bad(L"Real io ratio update period is changed to 500.", L"real io ratio update period");
  }
  // The negated form also catches NaN. There is no upper bound: 0.05 becomes 5, but 50 stays.
  if (!(setup.MaxIoRatioChange >= kMinRatioChange)) {
    setup.MaxIoRatioChange = kDefaultRatioChange;
    corrections.Bad(L"Max io ratio change is changed to 5%.", L"max io ratio change");
  }
  corrections.Finish();
}

}  // namespace Media
