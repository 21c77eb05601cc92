/*
 * Makes the test files by running sox, ffmpeg, lame and twolame, and notes beside each one what a
 * reader should find in it. Each set starts from tones that sox synthesises; the encoders then
 * work from those WAVE files. The MPEG set goes on to wrap its first encoded file in tags built
 * here byte by byte, so that recipe has to stay first. One tool that exits with an error empties
 * the whole set, so a caller has to check for an empty result before using it.
 */
#include "support/media_file_samples.h"

#include "support/temp_folder.h"
#include "support/tool_run.h"

namespace test_support {
namespace {

using media::AudioCodecType;

// Lowest byte first, whatever the host's byte order: 2000 (0x7D0) becomes D0 07 00 00.
void PutLE32(std::string& bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(char(value >> (8 * i)));
}

// A tone per channel (rising pitches), half scale.
std::vector<std::string> SynthArgs(double seconds, int channels) {
  std::vector<std::string> args = {"synth", std::to_string(seconds)};
  // Each channel sweeps its own range so that swapped channels show: channel 0 goes from 300 to
  // 3000 Hz, channel 5 from 1550 to 2000. A seventh channel would stand still at 1800 Hz.
  for (int c = 0; c < channels; ++c) args.insert(args.end(), {"sine", std::to_string(300 + 250 * c) + "-" + std::to_string(3000 - 200 * c)});
  args.insert(args.end(), {"vol", "0.5"});
  return args;
}

bool Sox(const std::string& path, uint32_t rate, int channels, std::vector<std::string> format, double seconds) {
  std::vector<std::string> argv = {"sox", "-n", "-r", std::to_string(rate), "-c", std::to_string(channels)};
  // sox applies format options to the file name that follows them, and reads what comes after the
  // output name as effects. The order format, path, synth therefore matters.
  argv.insert(argv.end(), format.begin(), format.end());
  argv.push_back(path);
  const std::vector<std::string> synth = SynthArgs(seconds, channels);
  argv.insert(argv.end(), synth.begin(), synth.end());
  return RunTool(argv).exitCode == 0;
}

bool Ffmpeg(const std::string& in, std::vector<std::string> options, const std::string& out) {
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-i", in};
  argv.insert(argv.end(), options.begin(), options.end());
  // -y overwrites a file left by an earlier run; with -nostdin there is nobody to answer ffmpeg's
  // question.
  argv.insert(argv.end(), {"-y", out});
  return RunTool(argv).exitCode == 0;
}

// The bytes of the ID3v2 tag at the start of a file, 0 without one.
uint64_t Id3v2Bytes(const std::string& bytes) {
  if (bytes.size() < 10 || bytes.compare(0, 3, "ID3") != 0) return 0;
  uint64_t size = 0;
  // The size holds seven bits a byte, highest first: 00 00 02 01 is 2 * 128 + 1 = 257. It leaves
  // out the ten-byte header, which the return adds, giving 267.
  for (int i = 6; i < 10; ++i) size = (size << 7) | (uint8_t(bytes[size_t(i)]) & 0x7F);
  return 10 + size;
}

}  // namespace

std::string MakeId3v2Tag(const std::string& title) {
  std::string frame = "TIT2";
  const std::string text = std::string(1, '\0') + title;  // ISO-8859-1
  // A version 2.3 frame size is a plain big-endian number, unlike the tag size below, and counts
  // the encoding byte: 6 for "First".
  for (int i = 3; i >= 0; --i) frame.push_back(char(text.size() >> (8 * i)));
  frame.append(2, '\0');
  frame += text;
  std::string tag = "ID3";
  tag.push_back(3);
  tag.push_back(0);
  tag.push_back(0);
  // Seven bits a byte, as Id3v2Bytes reads them, and without the tag's own ten bytes. For "First"
  // the frame is 10 + 6 = 16 bytes and the whole tag 26.
  for (int i = 3; i >= 0; --i) tag.push_back(char((frame.size() >> (7 * i)) & 0x7F));
  return tag + frame;
}

std::string MakeApeTag(const std::string& title, bool withHeader) {
  std::string items;
  // An item is its value's length, its flags, the key ended by a zero byte, and the value. The
  // length covers the value alone.
  PutLE32(items, uint32_t(title.size()));
  PutLE32(items, 0);
  items += std::string("Title") + '\0' + title;
  // Header and footer are the same 32 bytes but for the flag that tells them apart.
  const auto block = [&](bool isHeader) {
    std::string bytes = "APETAGEX";
    PutLE32(bytes, 2000);
    // The header is not counted even when there is one. "Ape with header" makes a 29-byte item, so
    // the field says 61 while the tag takes 93 bytes.
    PutLE32(bytes, uint32_t(items.size() + 32));  // items and footer
    PutLE32(bytes, 1);
    // The top bit says that the tag has a header and is set in both blocks; bit 29 marks the block
    // that is the header.
    PutLE32(bytes, (withHeader ? 0x80000000u : 0u) | (isHeader ? 0x20000000u : 0u));
    bytes.append(8, '\0');
    return bytes;
  };
  return (withHeader ? block(true) : std::string()) + items + block(false);
}

std::string MakeLyrics3Block(const std::string& lyrics) {
  std::string body = "LYRICSBEGIN";
  body += "IND00002" "10";
  char size[6];
  // The field is five digits wide, so lyrics must stay below 100000 bytes. The array's sixth byte
  // is for the terminator.
  std::snprintf(size, sizeof size, "%05zu", lyrics.size());
  body += std::string("LYR") + size + lyrics;
  char total[7];
  // The total counts from LYRICSBEGIN up to this field, leaving out the field and the closing
  // mark. 23 bytes of lyrics give 11 + 10 + 8 + 23 = 52, written 000052, and a block of 52 + 6 + 9
  // = 67 bytes.
  std::snprintf(total, sizeof total, "%06zu", body.size());
  return body + total + "LYRICS200";
}

std::vector<MediaFileSample> MakeWaveFileSamples(const std::string& folder, double seconds) {
  struct SoxRecipe {
    const char* name;
    uint32_t rate;
    int channels;
    std::vector<std::string> format;
    const char* codec;
    AudioCodecType type;
  };
  const std::vector<SoxRecipe> soxRecipes = {
      {"u8.wav", 22050, 1, {"-b", "8", "-e", "unsigned-integer"}, "pcm_u8", AudioCodecType::PCM8FixedU},
      {"s16.wav", 48000, 2, {"-b", "16"}, "pcm_s16le", AudioCodecType::PCM16Fixed},
      {"s24.wav", 44100, 2, {"-b", "24"}, "pcm_s24le", AudioCodecType::PCM24Fixed},
      {"s32.wav", 32000, 2, {"-b", "32", "-e", "signed-integer"}, "pcm_s32le", AudioCodecType::PCM32Fixed},
      {"f32.wav", 44100, 2, {"-b", "32", "-e", "floating-point"}, "pcm_f32le", AudioCodecType::PCM32Float},
      {"f64.wav", 16000, 1, {"-b", "64", "-e", "floating-point"}, "pcm_f64le", AudioCodecType::PCM64Float},
      {"six-channel.wav", 48000, 6, {"-b", "16"}, "pcm_s16le", AudioCodecType::PCM16Fixed},
  };
  std::vector<MediaFileSample> samples;
  for (const SoxRecipe& recipe : soxRecipes) {
    MediaFileSample sample{recipe.name, folder + "/" + recipe.name, recipe.codec, recipe.rate, recipe.channels,
                           recipe.type};
    if (!Sox(sample.path, recipe.rate, recipe.channels, recipe.format, seconds)) return {};
    samples.push_back(sample);
  }
  // ffmpeg writes a LIST chunk of the title before the data, and MPEG audio in WAVE.
  const std::string source = folder + "/source-44100-2.wav";
  // Input for the ffmpeg recipes only; it is not returned as a sample. Its rate and channel count
  // are the ones the samples below state, as no recipe changes them.
  if (!Sox(source, 44100, 2, {"-b", "16"}, seconds)) return {};
  struct FfmpegRecipe {
    const char* name;
    std::vector<std::string> options;
    const char* codec;
    AudioCodecType type;
  };
  const std::vector<FfmpegRecipe> ffmpegRecipes = {
      {"list.wav", {"-c:a", "pcm_s16le", "-metadata", "title=Listed"}, "pcm_s16le", AudioCodecType::PCM16Fixed},
      {"mp2-in.wav", {"-c:a", "mp2", "-b:a", "192k"}, "mp2", AudioCodecType::MP2},
      {"mp3-in.wav", {"-c:a", "libmp3lame", "-b:a", "128k"}, "mp3", AudioCodecType::MP3},
  };
  for (const FfmpegRecipe& recipe : ffmpegRecipes) {
    MediaFileSample sample{recipe.name, folder + "/" + recipe.name, recipe.codec, 44100, 2, recipe.type};
    if (!Ffmpeg(source, recipe.options, sample.path)) return {};
    samples.push_back(sample);
  }
  return samples;
}

std::vector<MediaFileSample> MakeMpegFileSamples(const std::string& folder, double seconds) {
  // Gives the path of a source with this rate and channel count, or an empty string when sox
  // fails. Recipes that share both write the same file again.
  const auto source = [&](uint32_t rate, int channels) {
    const std::string path = folder + "/mpeg-source-" + std::to_string(rate) + "-" + std::to_string(channels) + ".wav";
    return Sox(path, rate, channels, {"-b", "16"}, seconds) ? path : std::string();
  };
  struct Recipe {
    const char* name;
    uint32_t rate;
    int channels;
    const char* codec;
    AudioCodecType type;
    std::vector<std::string> command;  // "IN" and "OUT" stand for the paths
  };
  const std::vector<Recipe> recipes = {
      {"cbr.mp3", 44100, 2, "mp3", AudioCodecType::MP3, {"lame", "--quiet", "-b", "128", "IN", "OUT"}},
      {"vbr.mp3", 44100, 2, "mp3", AudioCodecType::MP3, {"lame", "--quiet", "-V", "2", "IN", "OUT"}},
      {"mono-48k.mp3", 48000, 1, "mp3", AudioCodecType::MP3, {"lame", "--quiet", "-m", "m", "-b", "64", "IN", "OUT"}},
      {"layer2.mp2", 44100, 2, "mp2", AudioCodecType::MP2, {"twolame", "--quiet", "-b", "192", "IN", "OUT"}},
      {"layer2-mono-48k.mp2", 48000, 1, "mp2", AudioCodecType::MP2,
       {"ffmpeg", "-nostdin", "-v", "error", "-i", "IN", "-c:a", "mp2", "-b:a", "96k", "-y", "OUT"}},
      {"mpeg2-22k.mp3", 22050, 2, "mp3", AudioCodecType::MP3,
       {"ffmpeg", "-nostdin", "-v", "error", "-i", "IN", "-c:a", "libmp3lame", "-b:a", "64k", "-id3v2_version", "0",
        "-y", "OUT"}},
      {"id3v1.mp3", 44100, 2, "mp3", AudioCodecType::MP3,
       {"lame", "--quiet", "-b", "128", "--id3v1-only", "--tt", "One", "IN", "OUT"}},
      {"id3v2.mp3", 44100, 2, "mp3", AudioCodecType::MP3,
       {"lame", "--quiet", "-b", "128", "--id3v2-only", "--tt", "Two", "IN", "OUT"}},
  };
  std::vector<MediaFileSample> samples;
  for (const Recipe& recipe : recipes) {
    const std::string in = source(recipe.rate, recipe.channels);
    if (in.empty()) return {};
    MediaFileSample sample{recipe.name, folder + "/" + recipe.name, recipe.codec, recipe.rate, recipe.channels,
                           recipe.type};
    std::vector<std::string> argv = recipe.command;
    for (std::string& arg : argv) {
      // Only an argument that is exactly the placeholder is replaced, so a tag title must not be
      // "IN" or "OUT".
      if (arg == "IN") arg = in;
      if (arg == "OUT") arg = sample.path;
    }
    if (RunTool(argv).exitCode != 0) return {};
    const std::string bytes = ReadBytes(sample.path);
    // Measured from the written file instead of assumed from the options, so a tag that an encoder
    // adds unasked is counted too.
    sample.id3v2 = Id3v2Bytes(bytes);
    // An ID3v1 tag is always the last 128 bytes and starts with TAG.
    if (bytes.size() > 128 && bytes.compare(bytes.size() - 128, 3, "TAG") == 0) sample.id3v1 = 128;
    samples.push_back(sample);
  }
  // Tags of our own around a plain layer III stream: two ID3v2 tags in a row, APE tags with and
  // without their header, and a Lyrics3 block before an ID3v1 tag.
  const MediaFileSample plain = samples[0];
  // The tag sizes set below replace those copied from the plain sample, so this stream must carry
  // no ID3 tag of its own.
  const std::string audio = ReadBytes(plain.path);
  const std::string id3v1 = "TAG" + std::string(125, '\0');
  struct Tagged {
    const char* name;
    std::string front;
    std::string back;
  };
  const std::string apeWithHeader = MakeApeTag("Ape with header", true);
  const std::string apeAlone = MakeApeTag("Ape alone", false);
  const std::string lyrics = MakeLyrics3Block("Some lyrics of the song");
  const std::string twoId3v2 = MakeId3v2Tag("First") + MakeId3v2Tag("Second");
  const std::vector<Tagged> tagged = {
      {"two-id3v2.mp3", twoId3v2, ""},
      {"ape-header.mp3", "", apeWithHeader},
      {"ape-footer.mp3", "", apeAlone},
      {"lyrics3.mp3", "", lyrics + id3v1},
      {"all-tags.mp3", twoId3v2, apeWithHeader + lyrics + id3v1},
  };
  for (const Tagged& t : tagged) {
    MediaFileSample sample = plain;
    sample.name = t.name;
    sample.path = folder + "/" + t.name;
    WriteBytes(sample.path, t.front + audio + t.back);
    // The front is nothing but tags, so its length is their sum: 26 + 27 = 53 for the two in a
    // row. Id3v2Bytes would see only the first.
    sample.id3v2 = t.front.size();
    // Length alone tells whether an ID3v1 tag is there: the APE tags take 93 and 55 bytes, the
    // backs that end in one 195 and 288. A longer APE title could break this.
    sample.id3v1 = t.back.size() >= 128 ? 128 : 0;
    sample.lyrics3 = t.back.find("LYRICSBEGIN") != std::string::npos ? lyrics.size() : 0;
    // Only a tag with a header begins with APETAGEX; the one without begins with its item and is
    // known by comparing the whole back.
    sample.ape = t.back.compare(0, 8, "APETAGEX") == 0 ? apeWithHeader.size() : t.back == apeAlone ? apeAlone.size() : 0;
    samples.push_back(sample);
  }
  return samples;
}

}  // namespace test_support
