/*
 * Converts between WAVE files and interleaved float samples. Reading loads the whole file, walks
 * its chunks, remembers the format chunk and returns at the first data chunk, so the format has to
 * come before the data. Writing builds the header in memory and puts the samples straight after
 * it.
 */
#include "wav_file.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "pcm_coding.h"

namespace rtp_peer {

namespace {

// Built byte by byte, so neither host byte order nor alignment matters. The top byte is made
// unsigned first, because 0x80 or more would otherwise shift into the sign bit of an int.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void Put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
}
void Put16(std::string& out, uint16_t v) {
  out += static_cast<char>(v);
  out += static_cast<char>(v >> 8);
}

}  // namespace

WavAudio ReadWav(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as empty and is refused by the size test below.
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
    throw std::runtime_error("not a RIFF WAVE file: " + path.string());
  }
  WavAudio audio;
  uint16_t format = 0, bits = 0;
  // The condition guarantees a complete chunk header, which also keeps the subtraction for
  // `available` from wrapping.
  for (size_t at = 12; at + 8 <= file.size();) {
    const uint32_t size = Le32(&file[at + 4]);
    const size_t body = at + 8;
    const size_t available = std::min<size_t>(size, file.size() - body);  // a cut file keeps what it has
    if (std::memcmp(&file[at], "fmt ", 4) == 0 && available >= 16) {
      format = Le16(&file[body]);
      audio.channels = Le16(&file[body + 2]);
      audio.sampleRate = Le32(&file[body + 4]);
      bits = Le16(&file[body + 14]);
      // 0xFFFE marks the extensible layout, where the real format tag is the first two bytes of
      // the subformat at offset 24.
      if (format == 0xFFFE && available >= 26) format = Le16(&file[body + 24]);
    } else if (std::memcmp(&file[at], "data", 4) == 0) {
      Codec codec;
      if (format == 1 && bits == 16) codec = Codec::Pcm16;
      else if (format == 1 && bits == 24) codec = Codec::Pcm24;
      else if (format == 1 && bits == 32) codec = Codec::Pcm32;
      else if (format == 3 && bits == 32) codec = Codec::PcmFloat;
      else throw std::runtime_error("unsupported WAVE format in " + path.string());
      if (audio.channels == 0) throw std::runtime_error("WAVE file without channels: " + path.string());
      // Rounds down to whole frames: 1003 bytes of 16-bit stereo hold 501 samples, of which 500
      // are kept.
      const size_t count = available / BytesPerSample(codec) / audio.channels * audio.channels;
      audio.samples.resize(count);
      DecodeSamples(codec, false, &file[body], count, audio.samples.data());
      return audio;
    }
    // Chunks are padded to even length: a body at 20 of size 5 puts the next header at 26. Using
    // the stated size lets a cut chunk end the loop.
    at = body + size + (size & 1);
  }
  throw std::runtime_error("WAVE file without data: " + path.string());
}

void WriteWav(const std::filesystem::path& path, const WavAudio& audio) {
  const uint32_t dataBytes = static_cast<uint32_t>(audio.samples.size() * 4);
  std::string header = "RIFF";
  // The RIFF size leaves out its own 8 bytes: 4 for "WAVE", 24 for the format chunk and 8 for the
  // data header make 36.
  Put32(header, 36 + dataBytes);
  header += "WAVEfmt ";
  Put32(header, 16);
  Put16(header, 3);  // IEEE float
  Put16(header, audio.channels);
  Put32(header, audio.sampleRate);
  // Bytes per second, then bytes per frame: 48000 Hz stereo gives 384000 and 8.
  Put32(header, audio.sampleRate * audio.channels * 4u);
  Put16(header, static_cast<uint16_t>(audio.channels * 4));
  Put16(header, 32);
  header += "data";
  Put32(header, dataBytes);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(header.data(), static_cast<std::streamsize>(header.size()));
  out.write(reinterpret_cast<const char*>(audio.samples.data()), static_cast<std::streamsize>(dataBytes));
  // A failed open or write leaves the stream in a failed state, so this one test after the flush
  // catches them all.
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace rtp_peer
