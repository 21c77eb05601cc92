#pragma once
// Media files made in the test by the reference tools, for the media file tests, fuzz seeds and
// benchmarks: WAVE files of every sample type sox and ffmpeg write (8/16/24/32-bit, float 32 and
// 64, a six-channel extensible file, LIST and fact chunks before the data, MPEG layer II and III
// in WAVE), and MPEG audio files from lame, twolame and ffmpeg (constant and variable bit rate,
// layer II, MPEG-2 at 22.05 kHz, mono and stereo) carrying ID3v1, ID3v2 (two in a row), APE
// tags with and without their header and a Lyrics3 block, written by the tools or by the small
// tag writers below.

#include <cstdint>
#include <string>
#include <vector>

#include "media/audio_codec_type.h"

namespace test_support {

struct MediaFileSample {
  std::string name;  // the file's name; its extension picks the creator
  std::string path;
  std::string codec;  // ffprobe's codec name
  uint32_t rate = 0;
  int channels = 0;
  media::AudioCodecType type = media::AudioCodecType::Undefined;
  // The tags written around the audio, in bytes (0: none).
  uint64_t id3v2 = 0;
  uint64_t id3v1 = 0;
  uint64_t lyrics3 = 0;
  uint64_t ape = 0;      // the APE tag with its header when it has one
};

// WAVE files `seconds` long in `folder`; empty when a tool fails.
std::vector<MediaFileSample> MakeWaveFileSamples(const std::string& folder, double seconds);
// MPEG audio files `seconds` long in `folder`; empty when a tool fails.
std::vector<MediaFileSample> MakeMpegFileSamples(const std::string& folder, double seconds);

// Tag writers: an ID3v2.3 tag with a title frame, an APE version 2 tag with a title item (with
// or without its header) and a Lyrics3 version 2 block of lyrics.
std::string MakeId3v2Tag(const std::string& title);
std::string MakeApeTag(const std::string& title, bool withHeader);
std::string MakeLyrics3Block(const std::string& lyrics);

// A path as the media files open it; the tests' sample paths are ASCII, widened byte by byte.
inline std::wstring WidePath(const std::string& path) { return std::wstring(path.begin(), path.end()); }

}  // namespace test_support
