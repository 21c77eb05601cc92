// The wave calls over the simulated backend: formats, capabilities, header flags, handles,
// reset, the failure script, and what outputs play into their recordings and loop pairs.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/fs/forwarding_fs.h"
#include "foundation/fs/fs_instance.h"
#include "foundation/fs/fs_override.h"
#include "foundation/time/clock.h"
#include "media/files/wave_pcm_header.h"
#include "audiodevs/backends/wave/simulated/simulated_wave_backend.h"
#include "audiodevs/backends/wave/wave_api.h"
#include "support/gate.h"
#include "support/temp_folder.h"
#include "support/wave_test_support.h"

namespace wave {
namespace {

using wave_test::Format;
using wave_test::MessageRecorder;

// Runs the wave calls on simulated devices described in JSON, with time taken from a manual clock.
// Install puts the devices in place; a test then opens one, prepares and queues headers, and
// advances the clock to make them complete. Headers complete on the device's side, so a test waits
// for the recorded message before it looks at the result or moves the clock again. Expected
// deadlines are the clock's starting counter plus multiples of kMs: at 48000 Hz, 480 frames make
// 10 ms.
constexpr uint64_t kMs = foundation::kTicksPerMillisecond;

// A header with its own zeroed buffer.
struct TestHeader {
  // The header points into the struct's own vector, so a TestHeader has to stay alive while its
  // header is queued.
  explicit TestHeader(uint32_t bytes) : memory(bytes, 0) {
    header.Data = memory.data();
    header.BufferLength = bytes;
  }
  std::vector<uint8_t> memory;
  WaveHeader header;
};

class WaveLayerTest : public ::testing::Test {
 protected:
  // The scope refers to the backend, so the backend is built first.
  void Install(const std::wstring& devices) {
    backend_ = std::make_unique<SimulatedWaveBackend>(wave_test::Devices(devices));
    scope_ = std::make_unique<ScopedWaveBackend>(*backend_);
  }
  // Takes the backend out of use before it is destroyed.
  void TearDown() override { scope_.reset(); }

  // Declared before the backend so that it outlives it, along with whatever in the backend still
  // reads the time.
  foundation::ManualClock clock_;
  foundation::ScopedClock clockScope_{clock_};
  std::unique_ptr<SimulatedWaveBackend> backend_;
  std::unique_ptr<ScopedWaveBackend> scope_;
};

TEST_F(WaveLayerTest, OpensOnlyFormatsTheDeviceTakes) {
  // "Any" lists no formats or rates, so its channel count is the only limit of its own that the
  // cases run into. "Narrow" takes 16-bit PCM at 48000 alone.
  Install(LR"([{"Name": "Any", "Direction": "Input", "Channels": 8},
               {"Name": "Narrow", "Direction": "Output", "Channels": 2, "Formats": ["PCM16"], "Rates": [48000]}])");
  struct Case {
    const char* what;
    bool output;
    WaveFormat format;
    uint32_t result;
  };
  // Two 16-bit channels need a block of 4 bytes and 48000 * 4 = 192000 bytes a second. Each copy
  // breaks one of these fields and leaves the rest valid.
  WaveFormat badAlign = Format(2, 48000);
  badAlign.BlockAlign = 2;
  WaveFormat badRate = Format(2, 48000);
  badRate.AvgBytesPerSec = 1;
  const Case cases[] = {
      {"tag 0", false, Format(2, 48000, 16, kWaveTagNone), kWaveBadFormat},
      {"12-bit PCM", false, Format(2, 48000, 12), kWaveBadFormat},
      {"16-bit float", false, Format(2, 48000, 16, kWaveTagFloat), kWaveBadFormat},
      {"block align", false, badAlign, kWaveBadFormat},
      {"byte rate", false, badRate, kWaveBadFormat},
      {"no channels", false, Format(0, 48000), kWaveBadFormat},
      {"9 channels on 8", false, Format(9, 48000), kWaveBadFormat},
      {"8-bit", false, Format(1, 8000, 8), kWaveOk},
      {"24-bit", false, Format(8, 96000, 24), kWaveOk},
      {"32-bit", false, Format(2, 44100, 32), kWaveOk},
      {"float", false, Format(2, 48000, 32, kWaveTagFloat), kWaveOk},
      {"double", false, Format(1, 48000, 64, kWaveTagFloat), kWaveOk},
      {"listed format", true, Format(2, 48000), kWaveOk},
      {"mono of stereo", true, Format(1, 48000), kWaveOk},
      {"unlisted rate", true, Format(2, 44100), kWaveBadFormat},
      {"unlisted type", true, Format(2, 48000, 32, kWaveTagFloat), kWaveBadFormat},
  };
  for (const Case& c : cases) {
    // Starts as a non-null dummy, so the null check below proves that a failed open clears the
    // handle.
    WaveHandle handle = reinterpret_cast<WaveHandle>(1);
    const uint32_t result = c.output ? WaveOutOpen(&handle, 0, c.format, nullptr, 0)
                                     : WaveInOpen(&handle, 0, c.format, nullptr, 0);
    EXPECT_EQ(result, c.result) << c.what;
    // Closed within the round, so no case finds the device still open from the one before.
    if (result == kWaveOk) {
      EXPECT_EQ(c.output ? WaveOutClose(handle) : WaveInClose(handle), kWaveOk) << c.what;
    } else {
      EXPECT_EQ(handle, nullptr) << c.what;
    }
  }
}

TEST_F(WaveLayerTest, ReportsDevicesAndScriptedCapabilityFailures) {
  // Ids count within a direction: the input has id 0 although it is second in the list, and Out B
  // is output 1.
  Install(LR"([{"Name": "Out A", "Direction": "Output"},
               {"Name": "A name that is longer than thirty-one characters", "Direction": "Input",
                "Failures": [{"Call": "GetDevCaps", "Nth": 2, "Count": 2, "Result": 6}]},
               {"Name": "Out B", "Direction": "Output", "Default": true}])");
  EXPECT_EQ(WaveInGetNumDevs(), 1u);
  EXPECT_EQ(WaveOutGetNumDevs(), 2u);
  WaveDeviceCaps caps;
  ASSERT_EQ(WaveInGetDevCaps(0, caps), kWaveOk);
  // A name keeps 31 characters and its terminator; the rest is cut off without an error.
  EXPECT_EQ(std::wstring(caps.Name), L"A name that is longer than thir");
  EXPECT_EQ(std::wstring(caps.Name).size(), 31u);
  // Nth 2 with Count 2 fails the second and third calls; the fourth works again. Result 6 is
  // returned as it stands, as kWaveNoDriver.
  EXPECT_EQ(WaveInGetDevCaps(0, caps), kWaveNoDriver);
  EXPECT_EQ(WaveInGetDevCaps(0, caps), kWaveNoDriver);
  EXPECT_EQ(WaveInGetDevCaps(0, caps), kWaveOk);
  EXPECT_EQ(WaveInGetDevCaps(1, caps), kWaveBadDeviceId);
  // The mapper stands for the device marked as default, here output 1, not the first in the list.
  ASSERT_EQ(WaveOutGetDevCaps(kWaveMapper, caps), kWaveOk);
  EXPECT_EQ(std::wstring(caps.Name), L"Out B");
  ASSERT_EQ(WaveOutGetDevCaps(1, caps), kWaveOk);
  EXPECT_EQ(std::wstring(caps.Name), L"Out B");
}

TEST_F(WaveLayerTest, ChecksHandlesAndHeaderFlags) {
  Install(LR"([{"Name": "In", "Direction": "Input"}, {"Name": "Out", "Direction": "Output"}])");
  MessageRecorder recorder;
  WaveHandle in = nullptr;
  WaveHandle out = nullptr;
  ASSERT_EQ(WaveInOpen(&in, 0, Format(2, 48000), MessageRecorder::Callback(), recorder.Instance()), kWaveOk);
  ASSERT_EQ(WaveOutOpen(&out, 0, Format(2, 48000), nullptr, 0), kWaveOk);
  // No wait is needed: the open message has been delivered by the time WaveInOpen returns.
  EXPECT_EQ(recorder.Count(kWaveInOpenMessage), 1u);

  TestHeader h(1920);
  // Queueing does not prepare a header on its own.
  EXPECT_EQ(WaveInAddBuffer(in, &h.header), kWaveUnprepared);
  EXPECT_EQ(WaveInPrepareHeader(out, &h.header), kWaveInvalidHandle);  // an output handle
  EXPECT_EQ(WaveInPrepareHeader(nullptr, &h.header), kWaveInvalidHandle);
  EXPECT_EQ(WaveInPrepareHeader(in, nullptr), kWaveInvalidParam);
  ASSERT_EQ(WaveInPrepareHeader(in, &h.header), kWaveOk);
  EXPECT_EQ(h.header.Flags.load(), kWaveHeaderPrepared);
  ASSERT_EQ(WaveInAddBuffer(in, &h.header), kWaveOk);
  EXPECT_EQ(h.header.Flags.load(), kWaveHeaderPrepared | kWaveHeaderInQueue);
  // While a header is queued it can be neither queued again nor unprepared; the reset below
  // releases it.
  EXPECT_EQ(WaveInAddBuffer(in, &h.header), kWaveStillPlaying);
  EXPECT_EQ(WaveInUnprepareHeader(in, &h.header), kWaveStillPlaying);
  // The input was never started, yet the reset still returns the header: in-queue goes and done
  // comes.
  ASSERT_EQ(WaveInReset(in), kWaveOk);
  EXPECT_EQ(h.header.Flags.load(), kWaveHeaderPrepared | kWaveHeaderDone);
  EXPECT_EQ(WaveInUnprepareHeader(in, &h.header), kWaveOk);
  // Unpreparing clears its own flag alone; done stays set.
  EXPECT_EQ(h.header.Flags.load(), kWaveHeaderDone);

  // The refused call leaves the output open, so it can still be closed properly at the end.
  EXPECT_EQ(WaveInClose(out), kWaveInvalidHandle);
  ASSERT_EQ(WaveInClose(in), kWaveOk);
  EXPECT_EQ(recorder.Count(kWaveInCloseMessage), 1u);
  // A closed handle is recognised and refused with an error code.
  EXPECT_EQ(WaveInStart(in), kWaveInvalidHandle);  // closed
  EXPECT_EQ(WaveOutClose(out), kWaveOk);
}

TEST_F(WaveLayerTest, ResetReturnsQueuedHeadersDoneInOrder) {
  Install(LR"([{"Name": "In", "Direction": "Input", "Source": {"Kind": "Ramp"}}])");
  MessageRecorder recorder;
  WaveHandle in = nullptr;
  ASSERT_EQ(WaveInOpen(&in, 0, Format(2, 48000), MessageRecorder::Callback(), recorder.Instance()), kWaveOk);
  // Each element is built in place, so the address of its header, which the queue keeps, does not
  // change.
  TestHeader headers[] = {TestHeader(1920), TestHeader(1920), TestHeader(1920)};
  for (TestHeader& h : headers) {
    ASSERT_EQ(WaveInPrepareHeader(in, &h.header), kWaveOk);
    ASSERT_EQ(WaveInAddBuffer(in, &h.header), kWaveOk);
  }
  ASSERT_EQ(WaveInStart(in), kWaveOk);
  // 240 of the first header's 480 frames, so the reset meets one header partly filled and two
  // untouched.
  clock_.AdvanceMs(5);  // half of the first header
  ASSERT_EQ(WaveInReset(in), kWaveOk);

  const std::vector<MessageRecorder::Message> messages = recorder.Messages();
  ASSERT_EQ(messages.size(), 4u);  // open, then three data messages
  // Message i + 1 belongs to header i, because the open message comes first.
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(messages[i + 1].message, kWaveInDataMessage);
    EXPECT_EQ(messages[i + 1].header, &headers[i].header) << i;
    EXPECT_TRUE(headers[i].header.IsDone());
  }
  EXPECT_EQ(messages[1].bytes, 240u * 4);  // the frames recorded before the reset
  // Headers that got no frames still come back as done, with a length of zero.
  EXPECT_EQ(messages[2].bytes, 0u);
  int16_t samples[480];
  std::memcpy(samples, headers[0].memory.data(), sizeof samples);
  // The ramp puts the frame number into the samples; the second channel is checked, and it starts
  // at 0 with the start of the input.
  for (int frame = 0; frame < 240; ++frame) ASSERT_EQ(samples[frame * 2 + 1], frame);
  EXPECT_EQ(WaveInClose(in), kWaveOk);
}

TEST_F(WaveLayerTest, FailureScriptFailsExactlyTheScriptedCalls) {
  // Nth counts the calls of one kind, and without a Count a single call fails. So the first open
  // fails, the second of three adds, and the second and third of four starts.
  Install(LR"([{"Name": "In", "Direction": "Input",
                "Failures": [{"Call": "AddBuffer", "Nth": 2, "Result": 11},
                             {"Call": "Open", "Nth": 1, "Result": 4},
                             {"Call": "Start", "Nth": 2, "Count": 2, "Result": 7}]}])");
  WaveHandle in = nullptr;
  EXPECT_EQ(WaveInOpen(&in, 0, Format(2, 48000), nullptr, 0), kWaveAllocated);
  ASSERT_EQ(WaveInOpen(&in, 0, Format(2, 48000), nullptr, 0), kWaveOk);
  TestHeader h(1920);
  ASSERT_EQ(WaveInPrepareHeader(in, &h.header), kWaveOk);
  const uint32_t expected[] = {kWaveOk, kWaveInvalidParam, kWaveOk};
  for (uint32_t result : expected) {
    EXPECT_EQ(WaveInAddBuffer(in, &h.header), result);
    // Takes the header back, otherwise the next add would be refused as still playing and not by
    // the script.
    WaveInReset(in);
  }
  const uint32_t starts[] = {kWaveOk, kWaveNoMemory, kWaveNoMemory, kWaveOk};
  // The last start succeeds on an input that is already running.
  for (uint32_t result : starts) EXPECT_EQ(WaveInStart(in), result);
  // A call that the script fails is counted too: three adds, one of them refused.
  EXPECT_EQ(backend_->GetCallCount(WaveDirection::Input, 0, WaveCall::AddBuffer), 3u);
  EXPECT_EQ(backend_->GetCallCount(WaveDirection::Input, 0, WaveCall::PrepareHeader), 1u);
  EXPECT_EQ(WaveInClose(in), kWaveOk);
}

TEST_F(WaveLayerTest, InputLosesTheFramesWhileNothingIsQueued) {
  Install(LR"([{"Name": "In", "Direction": "Input", "Source": {"Kind": "Ramp"}}])");
  MessageRecorder recorder;
  WaveHandle in = nullptr;
  ASSERT_EQ(WaveInOpen(&in, 0, Format(1, 48000), MessageRecorder::Callback(), recorder.Instance()), kWaveOk);
  // 480 frames of one 16-bit channel, 10 ms.
  TestHeader h(960);
  ASSERT_EQ(WaveInPrepareHeader(in, &h.header), kWaveOk);
  ASSERT_EQ(WaveInAddBuffer(in, &h.header), kWaveOk);
  ASSERT_EQ(WaveInStart(in), kWaveOk);
  clock_.AdvanceMs(10);
  // The header has to be back before the clock moves on, or the next 5 ms would not be a gap with
  // nothing queued.
  ASSERT_TRUE(recorder.WaitFor(kWaveInDataMessage, 1));
  clock_.AdvanceMs(5);  // 240 frames with no header
  ASSERT_EQ(WaveInAddBuffer(in, &h.header), kWaveOk);
  // The header was queued at 15 ms and needs 10 ms of frames, so it is due at 25 ms; the device
  // does not hurry to make up for the gap.
  EXPECT_EQ(wave_test::WaitForDeadline(clock_), foundation::ManualClock::kDefaultPerfCounter + 25 * kMs);
  clock_.AdvanceMs(10);
  ASSERT_TRUE(recorder.WaitFor(kWaveInDataMessage, 2));
  const std::vector<MessageRecorder::Message> messages = recorder.Messages();
  int16_t first = 0;
  int16_t second = 0;
  // Read from the recorder's messages, because the same header memory is filled twice and ends up
  // with only the second recording.
  std::memcpy(&first, messages[1].data.data(), 2);
  std::memcpy(&second, messages[2].data.data(), 2);
  EXPECT_EQ(first, 0);
  // 480 frames in the first header and 240 lost in the gap: the source ran on meanwhile, so
  // recording resumes at 720.
  EXPECT_EQ(second, 720);
  EXPECT_EQ(messages[2].ticks, foundation::ManualClock::kDefaultPerfCounter + 25 * kMs);
  EXPECT_EQ(WaveInClose(in), kWaveOk);
}

TEST_F(WaveLayerTest, OutputPlaysIntoItsRecordingAndItsLoopPair) {
  test_support::TempFolder folder;
  const std::wstring recording = (folder.Path() / "played.wav").wstring();
  Install(LR"([{"Name": "Out", "Direction": "Output", "RecordPath": ")" + recording + LR"("},
               {"Name": "Back", "Direction": "Input", "Source": {"Kind": "Loop", "Device": "Out"}}])");
  MessageRecorder played;
  MessageRecorder recorded;
  WaveHandle out = nullptr;
  WaveHandle in = nullptr;
  ASSERT_EQ(WaveOutOpen(&out, 0, Format(2, 48000), MessageRecorder::Callback(), played.Instance()), kWaveOk);
  ASSERT_EQ(WaveInOpen(&in, 0, Format(2, 48000), MessageRecorder::Callback(), recorded.Instance()), kWaveOk);

  TestHeader tone(480 * 4);
  // A byte pattern instead of silence, so that a shifted or empty copy would not compare equal.
  for (size_t i = 0; i < tone.memory.size(); ++i) tone.memory[i] = static_cast<uint8_t>(i * 7);
  TestHeader capture(480 * 4);
  ASSERT_EQ(WaveOutPrepareHeader(out, &tone.header), kWaveOk);
  ASSERT_EQ(WaveOutWrite(out, &tone.header), kWaveOk);  // starts the output
  EXPECT_EQ(wave_test::WaitForDeadline(clock_), foundation::ManualClock::kDefaultPerfCounter + 10 * kMs);
  clock_.AdvanceMs(10);
  ASSERT_TRUE(played.WaitFor(kWaveOutDoneMessage, 1));
  EXPECT_TRUE(tone.header.IsDone());

  ASSERT_EQ(WaveInPrepareHeader(in, &capture.header), kWaveOk);
  ASSERT_EQ(WaveInAddBuffer(in, &capture.header), kWaveOk);
  // The input starts after the output has played its 10 ms, and still receives them from the first
  // frame on.
  ASSERT_EQ(WaveInStart(in), kWaveOk);
  clock_.AdvanceMs(10);
  ASSERT_TRUE(recorded.WaitFor(kWaveInDataMessage, 1));
  EXPECT_EQ(capture.memory, tone.memory);

  ASSERT_EQ(WaveInClose(in), kWaveOk);
  ASSERT_EQ(WaveOutClose(out), kWaveOk);
  // Both devices are closed first, so nothing is still writing to the file.
  const std::string file = test_support::ReadBytes(folder.Path() / "played.wav");
  ASSERT_EQ(file.size(), RIFF::WavePcmHeader::kSize + tone.memory.size());
  EXPECT_EQ(file.substr(RIFF::WavePcmHeader::kSize), std::string(tone.memory.begin(), tone.memory.end()));
}

// A file layer whose files' writes wait at a gate while the test holds them.
class HeldWrites : public fs::ForwardingFS {
 public:
  using ForwardingFS::ForwardingFS;

  // Atomic because the test sets it while the device thread reads it. It starts as false, so
  // writes pass until a test asks for the hold.
  std::atomic<bool> hold{false};
  test_support::Gate gate;

 private:
  // Wraps each file handed out through this layer, so the recording's file gets the waiting Write
  // without the backend knowing.
  std::unique_ptr<fs::IFile> WrapFile(std::unique_ptr<fs::IFile> file, std::wstring_view) noexcept override {
    return std::make_unique<HeldFile>(std::move(file), *this);
  }

  class HeldFile : public fs::ForwardingFile {
   public:
    // Keeps a reference, so the layer must outlive its files.
    HeldFile(std::unique_ptr<fs::IFile> target, HeldWrites& layer) : ForwardingFile(std::move(target)), _layer(layer) {}
    // Waits at the gate before anything is written; once released, the data goes through
    // unchanged, so a held write is late but not lost.
    bool Write(const void* buffer, uint32_t count, uint32_t& done) noexcept override {
      if (_layer.hold) _layer.gate.Enter();
      return ForwardingFile::Write(buffer, count, done);
    }

   private:
    HeldWrites& _layer;
  };
};

// The device thread queues its next header while the disk holds the recording's write of the
// last one: the write runs outside the stream's lock. Nothing played is lost meanwhile.
TEST_F(WaveLayerTest, TheNextHeaderQueuesWhileTheRecordingWaitsOnTheDisk) {
  test_support::TempFolder folder;
  HeldWrites layer(fs::GetFS());
  // In place before the output is opened, so that the recording's file comes from the held layer.
  fs::ScopedFSOverride installed(layer);
  Install(LR"([{"Name": "Out", "Direction": "Output", "RecordPath": ")" + (folder.Path() / "played.wav").wstring() + LR"("}])");
  MessageRecorder played;
  WaveHandle out = nullptr;
  ASSERT_EQ(WaveOutOpen(&out, 0, Format(2, 48000), MessageRecorder::Callback(), played.Instance()), kWaveOk);
  TestHeader first(480 * 4);
  TestHeader second(480 * 4);
  for (size_t i = 0; i < first.memory.size(); ++i) {
    first.memory[i] = static_cast<uint8_t>(i * 7);
    // A second, different pattern, so swapped, doubled or missing headers would show in the file.
    second.memory[i] = static_cast<uint8_t>(i * 3 + 1);
  }
  ASSERT_EQ(WaveOutPrepareHeader(out, &first.header), kWaveOk);
  ASSERT_EQ(WaveOutPrepareHeader(out, &second.header), kWaveOk);

  // Set only after the open, so the hold concerns what is written from here on.
  layer.hold = true;
  ASSERT_EQ(WaveOutWrite(out, &first.header), kWaveOk);
  EXPECT_EQ(wave_test::WaitForDeadline(clock_), foundation::ManualClock::kDefaultPerfCounter + 10 * kMs);
  clock_.AdvanceMs(10);
  // From here the device thread is known to be inside the held write, which is the moment the test
  // is about.
  ASSERT_TRUE(layer.gate.WaitEntered());
  // Queued from another thread, so that a blocked call is reported after five seconds instead of
  // hanging the test.
  std::future<uint32_t> queued = std::async(std::launch::async, [&] { return WaveOutWrite(out, &second.header); });
  // EXPECT, so the gate is released even on failure. Returning here would destroy the future,
  // whose destructor waits for the call, while the gate was still shut.
  EXPECT_EQ(queued.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "Queue waited on the recording";
  layer.gate.Release();
  EXPECT_EQ(queued.get(), kWaveOk);
  // The second header is due at 20 ms, right behind the first: the held write delayed nothing in
  // the device's timing.
  EXPECT_TRUE(wave_test::WaitForDeadlineAt(clock_, foundation::ManualClock::kDefaultPerfCounter + 20 * kMs));
  clock_.AdvanceMs(10);
  ASSERT_TRUE(played.WaitFor(kWaveOutDoneMessage, 2));

  ASSERT_EQ(WaveOutClose(out), kWaveOk);
  // Both headers must be in the file, in the order they were queued, with no gap between them.
  const std::string file = test_support::ReadBytes(folder.Path() / "played.wav");
  std::string expected(first.memory.begin(), first.memory.end());
  expected.append(second.memory.begin(), second.memory.end());
  ASSERT_EQ(file.size(), RIFF::WavePcmHeader::kSize + expected.size());
  EXPECT_EQ(file.substr(RIFF::WavePcmHeader::kSize), expected);
}

TEST(WaveErrorTextTest, CoversEveryCodeAndFitsTheBuffer) {
  const uint32_t codes[] = {kWaveOk, kWaveError, kWaveBadDeviceId, kWaveAllocated, kWaveInvalidHandle, kWaveNoDriver,
                            kWaveNoMemory, kWaveInvalidParam, kWaveBadFormat, kWaveStillPlaying, kWaveUnprepared};
  for (uint32_t code : codes) {
    wchar_t text[255];
    EXPECT_EQ(WaveInGetErrorText(code, text, 255), kWaveOk) << code;
    // Asks for a real sentence: an empty or very short text would fail.
    EXPECT_GT(std::wcslen(text), 10u) << code;
  }
  wchar_t small[8];
  EXPECT_EQ(WaveOutGetErrorText(kWaveBadFormat, small, 8), kWaveOk);
  // Seven characters and the terminator fill the buffer; a shortened text still counts as success.
  EXPECT_EQ(std::wcslen(small), 7u);
  EXPECT_EQ(WaveOutGetErrorText(12345, small, 8), kWaveBadErrorNumber);
  // Refused even for a valid code, since a length of zero leaves no room for the terminator.
  EXPECT_EQ(WaveOutGetErrorText(kWaveOk, small, 0), kWaveInvalidParam);
}

}  // namespace
}  // namespace wave
