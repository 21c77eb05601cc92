#pragma once
// RIFF WAVE files of interleaved audio: 16/24/32-bit integer or 32-bit float in, 32-bit float out.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace rtp_peer {

struct WavAudio {
  uint32_t sampleRate = 0;
  uint16_t channels = 0;
  std::vector<float> samples;  // interleaved
};

// Throws std::runtime_error for a file it cannot read or a format it does not know.
WavAudio ReadWav(const std::filesystem::path& path);
// Writes 32-bit float samples; throws std::runtime_error when the file cannot be written.
void WriteWav(const std::filesystem::path& path, const WavAudio& audio);

}  // namespace rtp_peer
