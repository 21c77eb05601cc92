#pragma once
// One open wave device as a backend implements it. The wave calls (wave_api.h) check handles,
// directions, formats and header flags before they reach a stream, so a stream sees only
// prepared headers of its own direction. Completion runs in queue order: each header is marked
// done (release ordering) and its data or done message is sent before the next one's.

#include <cstdint>

#include "audiodevs/backends/wave/wave_types.h"

namespace wave {

enum class WaveDirection : uint8_t {
  Input,
  Output,
};

// The calls a backend's failure script can make fail.
enum class WaveCall : uint8_t {
  GetDevCaps,
  Open,
  PrepareHeader,
  UnprepareHeader,
  AddBuffer,
  Start,
  Reset,
  Write,
};

class WaveStream {
 public:
  explicit WaveStream(WaveDirection direction) noexcept : direction_(direction) {}
  virtual ~WaveStream() = default;
  WaveStream(const WaveStream&) = delete;
  WaveStream& operator=(const WaveStream&) = delete;

  WaveDirection GetDirection() const noexcept { return direction_; }
  // Set by the open call before the open message; not changed afterwards.
  void SetCallback(WaveCallback callback, uintptr_t instance) noexcept {
    callback_ = callback;
    instance_ = instance;
  }
  // Sends a message to the opener's callback, if it gave one.
  void Notify(uint32_t message, uintptr_t param1 = 0) noexcept {
    if (callback_ != nullptr) callback_(this, message, instance_, param1, 0);
  }

  // The result a failure script makes this call fail with; 0 lets the call run.
  virtual uint32_t InjectedResult(WaveCall call) noexcept {
    (void)call;
    return kWaveOk;
  }
  // Takes a prepared header (in-queue set, done clear) at the end of the queue. Input records
  // into it once started; output plays it, and the first one queued starts the output.
  virtual uint32_t Queue(WaveHeader& header) noexcept = 0;
  // Input only: starts recording into the queued headers.
  virtual uint32_t Start() noexcept = 0;
  // Stops: every queued header comes back done, in order (input: with what it recorded).
  // Input must be started again; output starts again with the next header queued.
  virtual uint32_t Reset() noexcept = 0;
  // Resets and stops the device's work for good; afterwards no header is touched and no
  // message but the caller's close message is sent.
  virtual void Close() noexcept = 0;

 protected:
  // Marks the header done and sends its data (input) or done (output) message.
  void Complete(WaveHeader& header) noexcept {
    header.Flags.fetch_and(~static_cast<uint32_t>(kWaveHeaderInQueue), std::memory_order_relaxed);
    header.Flags.fetch_or(kWaveHeaderDone, std::memory_order_release);
    Notify(direction_ == WaveDirection::Input ? kWaveInDataMessage : kWaveOutDoneMessage,
           reinterpret_cast<uintptr_t>(&header));
  }

 private:
  const WaveDirection direction_;
  WaveCallback callback_ = nullptr;
  uintptr_t instance_ = 0;
};

}  // namespace wave
