#pragma once
// The soxr stretch buffer that resamples on the pushing thread, as the samples arrive; the
// consumer only copies out of the store.

#include <vector>

#include "rtpgraph/stretch_buffer/soxr_stretch_buffer.h"

namespace Media {

class SoxrStretchBufferOnPush final : public SoxrStretchBuffer {
 public:
  using SoxrStretchBuffer::SoxrStretchBuffer;

 protected:
  bool PushWriter(const StretchBufferWriter& writer, uint64_t frames) override;
  bool PushFloat(const float* samples, uint64_t frames) override;
  bool PullFloat(float* destination, uint64_t frames) override;

 private:
  // The producer's; they only grow.
  std::vector<float> _writerScratch;
  std::vector<float> _outputScratch;
};

}  // namespace Media
