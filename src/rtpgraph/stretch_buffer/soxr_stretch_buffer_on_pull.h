#pragma once
// The soxr stretch buffer that resamples on the pulling thread: the producer only copies into a
// swap buffer; the consumer takes its content, resamples it outside the lock and reads from the
// store.

#include <optional>
#include <vector>

#include "rtpgraph/stretch_buffer/soxr_stretch_buffer.h"
#include "rtpgraph/stretch_buffer/swap_audio_buffer.h"

namespace Media {

class SoxrStretchBufferOnPull final : public SoxrStretchBuffer {
 public:
  using SoxrStretchBuffer::SoxrStretchBuffer;

 protected:
  bool PushWriter(const StretchBufferWriter& writer, uint64_t frames) override;
  bool PushFloat(const float* samples, uint64_t frames) override;
  bool PullFloat(float* destination, uint64_t frames) override;
  // The frames pushed and not yet resampled.
  uint64_t PendingFrames() const noexcept override;

 private:
  // Under _mutex: the result when the push keeps nothing, none when it goes on.
  std::optional<bool> PrePush();
  // Under _mutex: room in the swap buffer; a push that does not fit whole empties it first.
  SwapAudioBuffer::Reservation Reserve(uint64_t frames, bool& result);
  // Under _mutex: the resampled frames into the store before a pull of `pull` frames, trimming
  // the oldest when they do not fit.
  void Store(const float* samples, uint64_t frames, uint64_t pull, bool& result);

  SwapAudioBuffer _swap;
  std::vector<float> _outputScratch;  // the consumer's
};

}  // namespace Media
