/*
 * Extends the stretch buffer statistics with the ratio, conversion time and resampling time. The
 * two setup switches decide at registration which of these series exist, and an absent one stays
 * null, so its updates do nothing. Reset and text run the base version first and then handle the
 * extra series under _soxrMutex.
 */
#include "rtpgraph/stats/rtp_soxr_stretch_buffer_metrics.h"

#include <ostream>

#include "rtpgraph/stats/metric_labels.h"
#include "rtpgraph/stats/metric_series.h"

namespace Network {

RtpSoxrStretchBufferMetrics::RtpSoxrStretchBufferMetrics(metrics::Registry& registry, const metrics::Labels& labels,
                                                         const Media::StretchBufferSetup& setup,
                                                         Media::ISyncStretchBuffer* buffer)
    : RtpStretchBufferMetrics(registry, labels, "soxr_stretch", setup, buffer, ::ReceiverSyncMode::Soxr) {
  // The base constructor has already registered the common series, but it could not reach this
  // override: the extra pointers are only set to null once it has returned. This call therefore
  // adds the extra series.
  RtpSoxrStretchBufferMetrics::RegisterMetrics();
}

void RtpSoxrStretchBufferMetrics::RegisterMetrics() {
  RegisterGuarded(L"RtpMixer", [this] {
    // The base has a guard of its own, so its failure is logged as "RtpStretchBuffer" and the
    // extra series are still tried. Running it a second time finds the same series again.
    RtpStretchBufferMetrics::RegisterMetrics();
    if (_traceSwitch) _ioRatio = &_sizeFamily.GetOrAdd(MakeLabels({kParamIoRatio}));
    if (_stateSwitch) {
      _resamplingTime = &_timingFamily.GetOrAdd(MakeLabels({kParamResamplingTime}));
      _conversionTime = &_timingFamily.GetOrAdd(MakeLabels({kParamConversionTime}));
    }
  });
}

void RtpSoxrStretchBufferMetrics::OnIoRatio(double ratio) { series::Add(_ioRatio, ratio); }

void RtpSoxrStretchBufferMetrics::OnConversionDone(int64_t start) {
  // The pointer is null without the switch anyway; testing the switch first saves the clock
  // reading.
  if (_stateSwitch) series::AddInterval(_conversionTime, start, Now());
}

void RtpSoxrStretchBufferMetrics::OnResamplingDone(int64_t start) {
  if (_stateSwitch) series::AddInterval(_resamplingTime, start, Now());
}

void RtpSoxrStretchBufferMetrics::ResetMetrics() {
  // The base takes and releases _mutex before _soxrMutex is locked. The two are never held
  // together here, so they need no locking order.
  RtpStretchBufferMetrics::ResetMetrics();
  std::lock_guard<std::mutex> lock(_soxrMutex);
  series::Reset(_ioRatio);
  series::Reset(_conversionTime);
  series::Reset(_resamplingTime);
}

bool RtpSoxrStretchBufferMetrics::DumpStatistics(std::wostream& out) {
  // The base text ends with a line separator, which is why the Type line below starts without one.
  // The result is ignored: this part is written even when the base had nothing to tell.
  RtpStretchBufferMetrics::DumpStatistics(out);
  std::lock_guard<std::mutex> lock(_soxrMutex);
  const metrics::ValueStatData ratio = series::Snapshot(_ioRatio);
  const metrics::ValueStatData size = series::Snapshot(_bufferSize);
  const metrics::DurationStatData pushTime = series::Snapshot(_pushTime);
  const metrics::DurationStatData pullTime = series::Snapshot(_pullTime);
  const metrics::DurationStatData conversionTime = series::Snapshot(_conversionTime);
  const metrics::DurationStatData resamplingTime = series::Snapshot(_resamplingTime);
  const std::wstring& nl = LineSeparator();
  const wchar_t* const prefix = L"STATISTICS: SoxrStretchBuffer: ";
  out << prefix << L"Type: " << RtpIoResamplerTypeToName(_setup.SyncParams.ResamplerType);
  if (_traceSwitch) {
    out << nl << prefix << L"IoRatio: ";
    ratio.Print(out);
  }
  out << nl << prefix << L"BufferSize: ";
  size.Print(out);
  // Same condition as in RegisterMetrics, so times that were never registered are not printed as
  // empty figures.
  if (_stateSwitch) {
    out << nl << prefix << L"ConversionTime (mks)";
    conversionTime.Print(out);
    out << nl << prefix << L"PushTime (mks): ";
    pushTime.Print(out);
    out << nl << prefix << L"PullTime (mks): ";
    pullTime.Print(out);
    out << nl << prefix << L"SoxrResamplerTime (mks)";
    resamplingTime.Print(out);
  }
  return false;
}

}  // namespace Network
