/*
 * Makes MPEG test files by running ffmpeg and lame, and works out the samples a join of them
 * should give. The paths MakePart returns are decoded one at a time by ReferenceOfParts, which
 * brings the samples to the first part's channels, then to its rate, and appends them. A failed
 * encoder gives an empty path and a failed decode an empty reference, while a failed sox run marks
 * the running test as failed.
 */
#include "support/joined_parts.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/media_file_pull.h"
#include "support/tool_run.h"

namespace test_support {
namespace {

// Raw interleaved 32-bit floats as samples.
std::vector<float> FloatsOf(const std::string& bytes) {
  // The division drops an incomplete float at the end, so 10 bytes give 2 samples and the copy
  // takes 8 bytes.
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

// `samples` of `from` channels as `to` channels: a mono part in both channels, a stereo part as
// the mean of its two.
std::vector<float> ConvertChannels(const std::vector<float>& samples, int from, int to) {
  if (from == to) return samples;
  std::vector<float> converted;
  // Only mono and stereo are handled: a source that is not mono is read as pairs, so 0.2 and 0.6
  // become one 0.4.
  if (from == 1) {
    for (const float sample : samples) converted.insert(converted.end(), {sample, sample});
  } else {
    for (size_t i = 0; i + 1 < samples.size(); i += 2) converted.push_back(0.5f * (samples[i] + samples[i + 1]));
  }
  return converted;
}

// sox's resampling of interleaved `samples` from one rate to another, through files in `folder`.
std::vector<float> Resample(const TempFolder& folder, const std::vector<float>& samples, int channels, uint32_t from,
                            uint32_t to) {
  if (from == to) return samples;
  const std::string in = folder.String() + "/resample-in.f32";
  const std::string out = folder.String() + "/resample-out.f32";
  WriteBytes(in, std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(float)));
  // Raw floats carry no header, so sox must be told the input's rate and channels; the output
  // keeps the channel count.
  const ToolResult sox = RunTool({"sox", "-t", "f32", "-r", std::to_string(from), "-c", std::to_string(channels), in,
                                  "-t", "f32", "-r", std::to_string(to), out});
  EXPECT_EQ(sox.exitCode, 0) << sox.err;
  return FloatsOf(ReadBytes(out));
}

}  // namespace

std::string MakePart(const std::string& path, const Part& part, double tone) {
  const std::string left = std::to_string(tone);
  const std::string right = std::to_string(tone * 1.5);
  // The bar separates the channels' expressions: a tone of 440 puts 440 Hz on the left and 660 Hz
  // on the right.
  const std::string expression = part.channels == 1 ? "0.5*sin(2*PI*" + left + "*t)"
                                                    : "0.5*sin(2*PI*" + left + "*t)|0.4*sin(2*PI*" + right + "*t)";
  const std::string source = "aevalsrc=" + expression + ":s=" + std::to_string(part.rate) + ":d=10";
  const int kbps = part.channels == 1 ? 64 : 128;
  std::vector<std::string> command = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", source};
  if (part.freeFormat) {
    // ffmpeg's encoder has no free format: lame encodes a WAVE of the tones.
    const std::string wave = path + ".wav";
    command.insert(command.end(), {"-c:a", "pcm_s16le", wave});
    if (RunTool(command).exitCode != 0) return std::string();
    const ToolResult made =
        RunTool({"lame", "--quiet", "--freeformat", "-b", std::to_string(kbps), wave, path});
    return made.exitCode == 0 ? path : std::string();
  }
  command.insert(command.end(), {"-b:a", std::to_string(kbps) + "k"});
  if (part.layer2) {
    command.insert(command.end(), {"-c:a", "mp2", "-f", "mp2", path});
  } else {
    command.insert(command.end(), {"-c:a", "libmp3lame", "-write_xing", part.infoTag ? "1" : "0", "-f", "mp3", path});
  }
  return RunTool(command).exitCode == 0 ? path : std::string();
}

JoinedReference ReferenceOfParts(const TempFolder& folder, const std::vector<MadePart>& parts) {
  JoinedReference reference;
  if (parts.empty()) return reference;
  const Part& layout = parts.front().part;
  for (const MadePart& made : parts) {
    const std::vector<float> decoded = FfmpegDecodeOfEveryFrame(made.path, made.part.channels);
    // One undecodable part empties the whole reference, as later starts would be wrong without it.
    if (decoded.empty()) return JoinedReference();
    const std::vector<float> converted =
        Resample(folder, ConvertChannels(decoded, made.part.channels, layout.channels), layout.channels,
                 made.part.rate, layout.rate);
    // Taken before the part is appended, in frames: 882000 stereo samples so far give a start of
    // 441000.
    reference.starts.push_back(reference.samples.size() / size_t(layout.channels));
    reference.samples.insert(reference.samples.end(), converted.begin(), converted.end());
  }
  // Closes the list, so part i spans starts[i] up to starts[i + 1].
  reference.starts.push_back(reference.samples.size() / size_t(layout.channels));
  return reference;
}

}  // namespace test_support
