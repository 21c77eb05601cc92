/*
 * Forwards resampling calls to libsoxr on one owned handle. Create replaces the handle, Delete
 * frees and nulls it, and the destructor goes through Delete too. Process and SetIoRatio pass the
 * handle straight on, so they need a Create that returned true first; Clear, GetDelay and Delete
 * also work without one.
 */
#include "media/dsp/resample/soxr_handle.h"

#include <soxr.h>

namespace dsp::impl {

bool SoxrHandle::Create(double inputRate, double outputRate, uint32_t channels,
                        const SoxrSettings& settings) noexcept {
  // The old resampler goes first, so a refused Create leaves none rather than the previous one.
  Delete();
  // libsoxr accepts two rates of 0 and then never returns from processing.
  if (!(inputRate > 0.0) || !(outputRate > 0.0)) return false;
  const soxr_io_spec_t io = soxr_io_spec(static_cast<soxr_datatype_t>(settings.inputDatatype),
                                         static_cast<soxr_datatype_t>(settings.outputDatatype));
  const soxr_quality_spec_t quality =
      soxr_quality_spec(settings.recipe, settings.variableRate ? SOXR_VR : 0u);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(settings.threads);
  soxr_error_t error = nullptr;
  _handle = soxr_create(inputRate, outputRate, channels, &error, &io, &quality, &runtime);
  // An error reported along with a handle counts as failure, so that IsOpen and the result agree.
  if (error != nullptr && _handle != nullptr) Delete();
  return _handle != nullptr;
}

void SoxrHandle::Delete() noexcept {
  if (_handle != nullptr) soxr_delete(_handle);
  _handle = nullptr;
}

const char* SoxrHandle::Process(const void* in, uint64_t inFrames, uint64_t& inUsed, void* out,
                                uint64_t outFrames, uint64_t& outProduced) noexcept {
  // libsoxr writes its counts through size_t pointers, and size_t need not be the same type as
  // uint64_t, hence the locals.
  size_t used = 0, produced = 0;
  const soxr_error_t error = soxr_process(_handle, in, in != nullptr ? inFrames : 0, &used, out,
                                          outFrames, &produced);
  inUsed = used;
  outProduced = produced;
  return error;
}

const char* SoxrHandle::SetIoRatio(double ratio, uint64_t slewFrames) noexcept {
  return soxr_set_io_ratio(_handle, ratio, slewFrames);
}

void SoxrHandle::Clear() noexcept {
  if (_handle != nullptr) soxr_clear(_handle);
}

double SoxrHandle::GetDelay() const noexcept { return _handle != nullptr ? soxr_delay(_handle) : 0.0; }

}  // namespace dsp::impl
