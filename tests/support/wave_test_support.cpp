/*
 * Builds simulated device declarations and wave formats for tests, waits on a manual clock's
 * deadlines and records the messages a device calls back with. The deadline waits poll through one
 * helper. The recorder's callback appends under a mutex and then notifies, so that a test thread
 * can wait for messages while a device thread delivers them.
 */
#include "support/wave_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "foundation/json/field_table.h"
#include "foundation/json/json_parse.h"
#include "support/wait_for.h"

namespace wave_test {

std::vector<wave::SimulatedWaveDeviceConfig> Devices(const std::wstring& json) {
  JSON::Value value;
  EXPECT_TRUE(JSON::ParseText(json, value)) << "declaration does not parse";
  std::vector<wave::SimulatedWaveDeviceConfig> devices;
  EXPECT_TRUE(JSON::FieldCodec<std::vector<wave::SimulatedWaveDeviceConfig>>::Read(value, devices));
  return devices;
}

wave::WaveFormat Format(uint16_t channels, uint32_t rate, uint16_t bits, uint16_t tag) {
  wave::WaveFormat format;
  format.FormatTag = tag;
  format.Channels = channels;
  format.SamplesPerSec = rate;
  format.BitsPerSample = bits;
  // The block is one sample of every channel: 2 channels of 16 bits give 2 * 16 / 8 = 4 bytes, and
  // at 48000 Hz the next line makes that 192000 bytes a second.
  format.BlockAlign = static_cast<uint16_t>(channels * bits / 8);
  format.AvgBytesPerSec = format.BlockAlign * rate;
  return format;
}

namespace {

// The clock tells who waits but not when a deadline changes: look again briefly.
template <typename Found>
bool PollDeadline(const foundation::ManualClock& clock, Found found) {
  return test_support::WaitFor([&] { return found(clock.NextDeadline()); }, std::chrono::seconds(5));
}

}  // namespace

// On a timeout `next` still holds the last deadline looked at, which may be one already reached;
// the final comparison turns that into kNoDeadline. With the clock at 1000, a deadline of 1000 is
// passed over and 1001 is returned.
uint64_t WaitForDeadline(const foundation::ManualClock& clock) {
  uint64_t next = foundation::kNoDeadline;
  PollDeadline(clock, [&](uint64_t deadline) {
    next = deadline;
    return deadline != foundation::kNoDeadline && deadline > clock.PerfCounter();
  });
  return next > clock.PerfCounter() ? next : foundation::kNoDeadline;
}

bool WaitForDeadlineAt(const foundation::ManualClock& clock, uint64_t deadline) {
  return PollDeadline(clock, [deadline](uint64_t next) { return next == deadline; });
}

void MessageRecorder::OnMessage(wave::WaveHandle, uint32_t message, uintptr_t instance, uintptr_t param1,
                                uintptr_t) {
  auto* self = reinterpret_cast<MessageRecorder*>(instance);
  auto* header = reinterpret_cast<wave::WaveHeader*>(param1);
  Message entry{message, header, foundation::CurrentClock().PerfCounter(), header ? header->BytesRecorded : 0, {}};
  // The entry keeps its own copy, so a later reuse of the header's buffer does not change what was
  // recorded.
  if (message == wave::kWaveInDataMessage) entry.data.assign(header->Data, header->Data + header->BytesRecorded);
  {
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->messages_.push_back(std::move(entry));
  }
  self->changed_.notify_all();
}

std::vector<MessageRecorder::Message> MessageRecorder::Messages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

size_t MessageRecorder::Count(uint32_t message) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<size_t>(std::count_if(messages_.begin(), messages_.end(),
                                           [message](const Message& m) { return m.message == message; }));
}

// Counts from the first message recorded, not from the call: to wait for a second one, ask for 2.
bool MessageRecorder::WaitFor(uint32_t message, size_t count) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(5), [&] {
    return static_cast<size_t>(std::count_if(messages_.begin(), messages_.end(),
                                             [message](const Message& m) { return m.message == message; })) >= count;
  });
}

}  // namespace wave_test
