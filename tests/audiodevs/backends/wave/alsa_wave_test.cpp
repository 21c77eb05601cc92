// The ALSA backend: its device names are ALSA's hints for each direction (as arecord -L and
// aplay -L list them), and the "null" PCM opens, records and plays through the wave calls.

#include <gtest/gtest.h>

#ifdef TREVANNA_HAVE_ALSA

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "foundation/text/utf8.h"
#include "audiodevs/backends/wave/alsa/alsa_wave_backend.h"
#include "audiodevs/backends/wave/wave_api.h"
#include "support/wave_test_support.h"

namespace wave {
namespace {

// The PCM names a listing tool prints (the lines that do not start with blanks), cut to what a
// capability record holds.
std::vector<std::wstring> ToolNames(const char* command) {
  std::vector<std::wstring> names;
  // pclose is the deleter, so the pipe is closed on every way out; a failed popen leaves the
  // pointer null and gives an empty list.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command, "r"), pclose);
  if (!pipe) return names;
  char line[1024];
  while (fgets(line, sizeof line, pipe.get()) != nullptr) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.empty() || text[0] == ' ' || text[0] == '\t') continue;
    // Converted before it is cut, so the limit counts wide characters; one place is kept for the
    // terminator.
    names.push_back(Utf8ToWide(text).substr(0, kWaveNameChars - 1));
  }
  return names;
}

// Asks for the count, then for the capabilities of each id, with the calls of the given direction.
// The backend lives only for this call, so the names are copied into strings.
std::vector<std::wstring> BackendNames(WaveDirection direction) {
  AlsaWaveBackend backend;
  ScopedWaveBackend scope(backend);
  std::vector<std::wstring> names;
  const bool input = direction == WaveDirection::Input;
  const uint32_t count = input ? WaveInGetNumDevs() : WaveOutGetNumDevs();
  for (uint32_t id = 0; id < count; ++id) {
    WaveDeviceCaps caps;
    EXPECT_EQ(input ? WaveInGetDevCaps(id, caps) : WaveOutGetDevCaps(id, caps), kWaveOk);
    names.emplace_back(caps.Name);
  }
  // Ids run from 0 to count - 1, so count itself is the first one to be refused.
  WaveDeviceCaps caps;
  EXPECT_EQ(input ? WaveInGetDevCaps(count, caps) : WaveOutGetDevCaps(count, caps), kWaveBadDeviceId);
  return names;
}

TEST(AlsaWaveTest, DevicesAreTheHintsOfTheirDirection) {
  const std::vector<std::wstring> inputs = BackendNames(WaveDirection::Input);
  const std::vector<std::wstring> outputs = BackendNames(WaveDirection::Output);
  // Vectors compare in order, so device ids must also follow the tool's listing.
  EXPECT_EQ(inputs, ToolNames("arecord -L 2>/dev/null"));
  EXPECT_EQ(outputs, ToolNames("aplay -L 2>/dev/null"));
  // Keeps two empty lists from passing as equal, and confirms the device the next test opens.
  EXPECT_NE(std::find(inputs.begin(), inputs.end(), L"null"), inputs.end());
}

TEST(AlsaWaveTest, NullPcmRecordsAndPlaysHeaders) {
  AlsaWaveBackend backend;
  ScopedWaveBackend scope(backend);
  // Serves as "not found" until the loop meets the device.
  uint32_t nullInput = kWaveMapper;
  for (uint32_t id = 0; id < WaveInGetNumDevs(); ++id) {
    WaveDeviceCaps caps;
    if (WaveInGetDevCaps(id, caps) == kWaveOk && std::wstring(caps.Name) == L"null") nullInput = id;
  }
  ASSERT_NE(nullInput, kWaveMapper);
  wave_test::MessageRecorder recorder;
  WaveHandle in = nullptr;
  ASSERT_EQ(WaveInOpen(&in, nullInput, wave_test::Format(2, 48000), wave_test::MessageRecorder::Callback(),
                       recorder.Instance()),
            kWaveOk);
  WaveHandle refused = nullptr;
  // Only the format tag differs from the open that worked, so the refusal is about the tag.
  EXPECT_EQ(WaveInOpen(&refused, nullInput, wave_test::Format(2, 48000, 16, kWaveTagNone), nullptr, 0),
            kWaveBadFormat);
  // 480 frames of two 16-bit channels, 1920 bytes or 10 ms.
  std::vector<uint8_t> memory(480 * 4, 0xEE);
  WaveHeader header;
  header.Data = memory.data();
  header.BufferLength = static_cast<uint32_t>(memory.size());
  ASSERT_EQ(WaveInPrepareHeader(in, &header), kWaveOk);
  // A header must be prepared before it is queued, and it is queued before the start so that the
  // first frames have somewhere to go.
  ASSERT_EQ(WaveInAddBuffer(in, &header), kWaveOk);
  ASSERT_EQ(WaveInStart(in), kWaveOk);
  ASSERT_TRUE(recorder.WaitFor(kWaveInDataMessage, 1));
  EXPECT_EQ(header.BytesRecorded, memory.size());
  // No second prepare: a header stays prepared after it comes back.
  ASSERT_EQ(WaveInAddBuffer(in, &header), kWaveOk);
  ASSERT_EQ(WaveInReset(in), kWaveOk);  // the queued header comes back
  // Checked without waiting, because the reset hands headers back before it returns.
  EXPECT_TRUE(header.IsDone());
  EXPECT_EQ(WaveInClose(in), kWaveOk);
}

}  // namespace
}  // namespace wave

#endif  // TREVANNA_HAVE_ALSA
