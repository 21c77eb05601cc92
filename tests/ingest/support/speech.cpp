/*
 * Makes speech samples by running two tools one after the other, the first leaving a WAV file that
 * the second decodes to its standard output, and measures the power of a stretch of samples.
 */
#include "support/speech.h"

#include <algorithm>
#include <cstring>

#include "support/tool_run.h"

namespace ingest_test {

std::vector<float> Speak(const std::string& text, const std::string& voice, uint32_t rate,
                         const std::filesystem::path& folder) {
  // Named by voice, so two voices can share a folder; the same voice overwrites its earlier file.
  const std::string spoken = (folder / ("speech-" + voice + ".wav")).string();
  if (test_support::RunTool({"espeak-ng", "-v", voice, "-s", "150", "-w", spoken, text}).exitCode != 0) return {};
  const test_support::ToolResult decoded = test_support::RunTool(
      {"ffmpeg", "-nostdin", "-v", "error", "-i", spoken, "-f", "f32le", "-ac", "1", "-ar", std::to_string(rate), "-"});
  if (decoded.exitCode != 0) return {};
  // The division drops an incomplete last sample: 4002 bytes give 1000.
  std::vector<float> samples(decoded.out.size() / sizeof(float));
  std::memcpy(samples.data(), decoded.out.data(), samples.size() * sizeof(float));
  return samples;
}

double MeanSquare(const std::vector<float>& samples, size_t from, size_t to) {
  // For 4 samples, the range 2 to 10 averages the last 2.
  to = std::min(to, samples.size());
  if (from >= to) return 0.0;
  double sum = 0.0;
  for (size_t i = from; i < to; ++i) sum += double{samples[i]} * samples[i];
  return sum / static_cast<double>(to - from);
}

}  // namespace ingest_test
