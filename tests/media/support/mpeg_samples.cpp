/*
 * Runs sox and then an MPEG encoder for each row of a recipe table, leaving a WAV sweep and an
 * encoded stream on disk. MakeMpegSamples takes the rows in order: MakeSweep writes the input, the
 * row's command gets its paths filled in, and the encoder turns one file into the other. The first
 * tool to exit with a nonzero code ends the run with an empty list, though files already written
 * stay in the folder.
 */
#include "support/mpeg_samples.h"

#include "support/tool_run.h"

namespace test_support {
namespace {

// A sweep per channel (rising on the first, falling on the second): no two stretches alike, so
// that a cross-correlation finds one delay.
bool MakeSweep(const std::string& path, uint32_t rate, int channels, double seconds) {
  std::vector<std::string> argv = {"sox", "-n", "-r", std::to_string(rate), "-c", std::to_string(channels),
                                   "-b", "16", path, "synth", std::to_string(seconds), "sine", "150-5000"};
  // A second "sine" gives channel two its own sweep, 4000 down to 300 Hz, so swapped channels do
  // not look alike.
  if (channels == 2) argv.insert(argv.end(), {"sine", "4000-300"});
  argv.insert(argv.end(), {"vol", "0.5"});
  return RunTool(argv).exitCode == 0;
}

}  // namespace

std::vector<MpegSample> MakeMpegSamples(const std::string& folder, double seconds) {
  struct Source {
    uint32_t rate;
    int channels;
  };
  struct Recipe {
    const char* name;
    Source source;
    uint16_t layer;
    bool infoTag;
    std::vector<std::string> command;  // "IN" and "OUT" stand for the paths
  };
  const std::vector<Recipe> recipes = {
      {"lame-cbr-stereo.mp3", {44100, 2}, 3, true, {"lame", "--quiet", "-b", "128", "IN", "OUT"}},
      {"lame-vbr-stereo.mp3", {44100, 2}, 3, true, {"lame", "--quiet", "-V", "2", "IN", "OUT"}},
      {"lame-cbr-mono.mp3", {44100, 1}, 3, true, {"lame", "--quiet", "-m", "m", "-b", "64", "IN", "OUT"}},
      {"twolame-stereo.mp2", {44100, 2}, 2, false, {"twolame", "--quiet", "-b", "192", "IN", "OUT"}},
      {"ffmpeg-mono.mp2", {48000, 1}, 2, false,
       {"ffmpeg", "-nostdin", "-v", "error", "-i", "IN", "-c:a", "mp2", "-b:a", "96k", "-y", "OUT"}},
      {"ffmpeg-mpeg2-stereo.mp3", {22050, 2}, 3, true,
       {"ffmpeg", "-nostdin", "-v", "error", "-i", "IN", "-c:a", "libmp3lame", "-b:a", "64k", "-y", "OUT"}},
      {"ffmpeg-mpeg2-mono.mp3", {22050, 1}, 3, true,
       {"ffmpeg", "-nostdin", "-v", "error", "-i", "IN", "-c:a", "libmp3lame", "-b:a", "32k", "-y", "OUT"}},
  };
  std::vector<MpegSample> samples;
  for (const Recipe& recipe : recipes) {
    // Recipes of equal rate and channel count share a path: the three 44.1 kHz stereo rows each
    // write sweep-44100-2.wav again with the same settings.
    const std::string in = folder + "/sweep-" + std::to_string(recipe.source.rate) + "-" +
                           std::to_string(recipe.source.channels) + ".wav";
    if (!MakeSweep(in, recipe.source.rate, recipe.source.channels, seconds)) return {};
    MpegSample sample{recipe.name, folder + "/" + recipe.name, recipe.source.channels, recipe.source.rate,
                      recipe.layer, recipe.infoTag, recipe.layer == 3 ? "mp3float" : "mp2float"};
    std::vector<std::string> argv = recipe.command;
    for (std::string& arg : argv) {
      // An argument is replaced when it is wholly "IN" or "OUT"; a path inside a longer argument
      // would stay as it is.
      if (arg == "IN") arg = in;
      if (arg == "OUT") arg = sample.path;
    }
    if (RunTool(argv).exitCode != 0) return {};
    samples.push_back(sample);
  }
  return samples;
}

}  // namespace test_support
