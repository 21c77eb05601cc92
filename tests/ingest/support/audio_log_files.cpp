/*
 * Finds recorded audio files and measures the tone in them, so that a test can wait until an
 * expected tone has been logged. Files are sorted by path, neighbours of equal format are joined
 * into one run, and the frequency of each run is measured over its joined samples. Waiting repeats
 * this whole chain on every poll, because the files may still be growing.
 */
#include "support/audio_log_files.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "support/tool_run.h"
#include "support/wait_for.h"

namespace ingest_test {

std::vector<std::filesystem::path> AudioLogFiles(const std::filesystem::path& folder, const char* direction) {
  std::vector<std::filesystem::path> files;
  if (!std::filesystem::exists(folder)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const std::filesystem::path relative = entry.path().lexically_relative(folder);
    // Compares whole path components below the folder, so "in" does not match "input", and the
    // names of parent folders do not count.
    if (std::find(relative.begin(), relative.end(), std::filesystem::path(direction)) != relative.end()) {
      files.push_back(entry.path());
    }
  }
  // Directory iteration has no fixed order, and ReadLoggedTones joins only neighbouring files.
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<LoggedTone> ReadLoggedTones(const std::vector<std::filesystem::path>& files) {
  std::vector<LoggedTone> runs;
  std::vector<float> samples;  // of the last run
  // Closes the last run; it must be called before a new run is added and once after the loop. A
  // run without channels is skipped, as ToneFrequency divides by their number.
  const auto finish = [&] {
    if (!runs.empty() && runs.back().channels != 0) {
      runs.back().frequency = ToneFrequency(samples, runs.back().channels, runs.back().rate);
    }
    samples.clear();
  };
  for (const std::filesystem::path& file : files) {
    std::map<std::string, std::string> probe = test_support::ProbeStream(file.string());
    LoggedTone header;
    try {
      // A missing key gives an empty string, on which stoul throws; the handler then resets both
      // fields.
      header.rate = static_cast<uint32_t>(std::stoul(probe["sample_rate"]));
      header.channels = static_cast<uint32_t>(std::stoul(probe["channels"]));
    } catch (const std::exception&) {
      header = LoggedTone{};  // ffprobe did not read it
    }
    // A rate of 0 always opens a new run, so unreadable files are never joined.
    if (runs.empty() || runs.back().rate != header.rate || runs.back().channels != header.channels ||
        header.rate == 0) {
      finish();
      runs.push_back(header);
    }
    std::error_code sizeError;
    const uintmax_t bytes = std::filesystem::file_size(file, sizeError);
    runs.back().files.push_back(file.string() + (sizeError ? " (gone)" : " (" + std::to_string(bytes) + " bytes)"));
    if (header.channels == 0) continue;
    const std::vector<float> decoded =
        test_support::DecodeToFloat(file.string(), "", static_cast<int>(header.channels));
    samples.insert(samples.end(), decoded.begin(), decoded.end());
  }
  finish();
  return runs;
}

std::string Describe(const std::vector<LoggedTone>& runs) {
  std::ostringstream text;
  for (const LoggedTone& run : runs) {
    text << run.rate << " Hz, " << run.channels << " channels, tone " << run.frequency << " Hz:";
    for (const std::string& file : run.files) text << ' ' << file;
    text << '\n';
  }
  return text.str();
}

bool WaitForLoggedTone(const std::filesystem::path& folder, const char* direction, size_t index, double toneHz,
                       std::chrono::milliseconds timeout) {
  return test_support::WaitFor(
      [&] {
        const std::vector<LoggedTone> runs = ReadLoggedTones(AudioLogFiles(folder, direction));
        // Allows 2 percent either way: 980 to 1020 Hz for a tone of 1000 Hz.
        return runs.size() > index && std::abs(runs[index].frequency - toneHz) <= toneHz * 0.02;
      },
      timeout);
}

double ToneFrequency(const std::vector<float>& samples, uint32_t channels, uint32_t rate) {
  std::vector<size_t> rises;
  bool low = false;
  for (size_t frame = 0; frame < samples.size() / channels; ++frame) {
    const float value = samples[frame * channels];
    // Only the first channel is measured. A rise counts after a value below -0.1, so small noise
    // around zero adds none.
    if (value < -0.1f) {
      low = true;
    } else if (value > 0.1f && low) {
      low = false;
      rises.push_back(frame);
    }
  }
  std::vector<double> estimates;
  // Measures over ten periods to reduce rounding to whole frames: at 48000 Hz, rises 480 frames
  // apart give 10 * 48000 / 480 = 1000 Hz. Fewer than eleven rises give 0.
  for (size_t i = 10; i < rises.size(); ++i) estimates.push_back(10.0 * rate / double(rises[i] - rises[i - 10]));
  if (estimates.empty()) return 0;
  // The median keeps a few gaps or clicks from shifting the result.
  std::nth_element(estimates.begin(), estimates.begin() + estimates.size() / 2, estimates.end());
  return estimates[estimates.size() / 2];
}

}  // namespace ingest_test
