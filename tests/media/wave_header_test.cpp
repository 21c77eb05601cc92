/*
 * Tests the reading and writing of WAVE headers against files built byte by byte in memory. Small
 * builders nest into each other: integers form a format body, bodies form chunks, and chunks form
 * a RIFF file whose size field can be made wrong on purpose. The result goes through an in-memory
 * file to the parser, which must accept or refuse it, classify the codec and place the samples
 * inside both the RIFF chunk and the file. The fixed 44-byte header used for writing is checked on
 * its own, including sizes beyond 32 bits. A last test feeds the parser cut and randomly altered
 * files.
 */
#include "media/files/wave_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "media/files/wave_pcm_header.h"
#include "support/memory_file.h"

namespace RIFF {
namespace {

using test_support::MemoryFile;

// Low byte first, as RIFF stores numbers. The braced list builds the string from single
// characters, so zero bytes are kept: 1 becomes 01 00.
std::string LE16(uint16_t v) { return {char(v & 0xFF), char(v >> 8)}; }
// Low half first: 48000 is 0xBB80 and becomes 80 BB 00 00.
std::string LE32(uint32_t v) { return LE16(uint16_t(v)) + LE16(uint16_t(v >> 16)); }

// The size field holds the body length without the pad byte, as RIFF requires. "abcde" therefore
// states 5 but takes 8 + 5 + 1 = 14 bytes. With `pad` false the caller has to supply the pad byte
// itself.
std::string Chunk(const std::string& id, const std::string& body, bool pad = true) {
  std::string chunk = id + LE32(uint32_t(body.size())) + body;
  if (pad && body.size() % 2 != 0) chunk += '\0';
  return chunk;
}

// A "fmt " body of 16 bytes followed by `extension` (the bytes from offset 36 on).
std::string FmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                    const std::string& extension = "") {
  // Bits are rounded up to whole bytes per sample: 20 bits in stereo give 3 * 2 = 6. Zero bits, as
  // in the MPEG cases, give a block align and a byte rate of 0.
  const uint16_t align = uint16_t(channels * ((bits + 7) / 8));
  return LE16(tag) + LE16(channels) + LE32(rate) + LE32(rate * align) + LE16(align) +
         LE16(bits) + extension;
}

// "RIFF", the size of what follows (or `riffSize`), "WAVE", the chunks, then `trailing` bytes.
std::string Riff(const std::string& chunks, size_t trailing = 0, int64_t riffSizeDelta = 0) {
  // The 4 counts "WAVE". `trailing` is left out of the size, so those bytes lie after the RIFF
  // chunk, and a nonzero `riffSizeDelta` makes the field disagree with the real length.
  const uint32_t riffSize = uint32_t(4 + chunks.size() + riffSizeDelta);
  return "RIFF" + LE32(riffSize) + "WAVE" + chunks + std::string(trailing, 'j');
}

// Neighbouring bytes differ by 7 and the pattern repeats only after 256 bytes, so data read from a
// slightly wrong offset does not compare equal.
std::string PatternBytes(size_t bytes) {
  std::string s(bytes, '\0');
  for (size_t i = 0; i < bytes; ++i) s[i] = char(i * 7);
  return s;
}

// 16-bit stereo 48 kHz with 1 s of... 100 frames of samples.
std::string CanonicalFile(size_t trailing = 0) {
  // The samples start at 12 + 24 + 8 = 44. Without trailing bytes the file is 444 bytes long and
  // its RIFF size is 436.
  return Riff(Chunk("fmt ", FmtBody(1, 2, 48000, 16)) + Chunk("data", PatternBytes(400)), trailing);
}

// The extensible sub-format: data1, then the standard GUID tail.
std::string ExtensibleTail(uint32_t data1, uint16_t data3 = 0x0010) {
  // Listed as characters because a string literal would end at its first zero byte. `data1`
  // selects the sub-format, and a `data3` other than the default makes the GUID a foreign one. The
  // whole extension is 24 bytes, which brings the fmt body to 40.
  const std::string tail = {'\x80', '\0', '\0', '\xAA', '\0', '\x38', '\x9B', '\x71'};
  // extension size 22, valid bits, channel mask, sub-format.
  return LE16(22) + LE16(24) + LE32(3) + LE32(data1) + LE16(0) + LE16(data3) + tail;
}

// The header fields are worth checking only when `ok` is true.
struct Parsed {
  bool ok;
  WaveHeader header;
};

Parsed ParseHeader(const std::string& bytes) {
  MemoryFile file(bytes);
  Parsed result{};
  result.ok = ParseWaveHeader(result.header, file);
  return result;
}

TEST(WavePcmHeaderTest, SixteenBitStereoMatchesTheReferenceBytes) {
  WavePcmHeader header;
  // The arguments are the file size, channels, sample rate, bytes per sample (not bits) and format
  // tag.
  header.Init(44, 2, 48000, 2, kWaveFormatPcm);
  // Takes a count of frames, not bytes: 48000 frames of 4 bytes give the 192000 below.
  header.SetDataSize(48000);
  const uint8_t expected[44] = {
      'R', 'I', 'F', 'F', 0x24, 0xEE, 0x02, 0x00,  // RIFF size 192036
      'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
      16, 0, 0, 0,                                  // fmt size
      1, 0, 2, 0,                                   // tag 1, 2 channels
      0x80, 0xBB, 0x00, 0x00,                       // 48000 Hz
      0x00, 0xEE, 0x02, 0x00,                       // 192000 bytes/s
      4, 0, 16, 0,                                  // block align 4, 16 bits
      'd', 'a', 't', 'a', 0x00, 0xEE, 0x02, 0x00,   // 192000 bytes of data
  };
  EXPECT_EQ(std::memcmp(header.Data(), expected, sizeof expected), 0);

  // Init alone describes a file of the given size.
  WavePcmHeader sized;
  // The RIFF size leaves out the first 8 bytes, 1044 - 8 = 1036, and the data size leaves out the
  // whole header, 1044 - 44 = 1000.
  sized.Init(1044, 1, 8000, 1, kWaveFormatPcm);
  EXPECT_EQ(sized.GetRiffSize(), 1036u);
  EXPECT_EQ(sized.GetDataSize(), 1000u);
  EXPECT_EQ(sized.GetBitsPerSample(), 8);
}

TEST(WavePcmHeaderTest, SizesPast4GiBSaturateAtWholeFrames) {
  WavePcmHeader header;
  header.Init(44, 2, 48000, 3, kWaveFormatPcm);  // 6-byte frames
  header.SetDataSize(uint64_t{1} << 32);
  // The data size may be at most UINT32_MAX - 36 = 4294967259, so that the RIFF size still fits.
  // The largest multiple of 6 below that is 4294967256, the one value that passes all these
  // bounds.
  EXPECT_EQ(header.GetDataSize() % 6, 0u);
  EXPECT_GT(header.GetDataSize(), UINT32_MAX - 36 - 6);
  // Widened to 64 bits first, since a 32-bit sum could wrap and pass by mistake.
  EXPECT_LE(uint64_t{header.GetDataSize()} + 36, UINT32_MAX);
  EXPECT_EQ(header.GetRiffSize(), header.GetDataSize() + 36);
  // Here frames times 6 would overflow even 64 bits, so the limit has to hold without relying on
  // that product.
  header.SetDataSize(UINT64_MAX);
  EXPECT_EQ(header.GetRiffSize(), header.GetDataSize() + 36);
}

TEST(WaveHeaderTest, ParserCases) {
  const std::string fmt16 = Chunk("fmt ", FmtBody(1, 2, 48000, 16));
  const std::string data = Chunk("data", PatternBytes(400));
  // The RIFF size is 4 + 24 + 51 = 79. The pad byte is added outside it, so the file is one byte
  // longer than the RIFF chunk states.
  const std::string oddRiff =  // 43 bytes of data, RIFF size odd, pad byte present
      Riff(fmt16 + Chunk("data", PatternBytes(43), false)) + '\0';
  const std::string mpegExt = LE16(22) + LE16(1) + std::string(20, '\0');
  // `ok` and `kind` are separate answers. An unknown format tag is refused outright, while an
  // extensible header with an unknown sub-format is accepted but classified as Unsupported, so
  // callers must look at both.
  const struct {
    const char* name;
    std::string bytes;
    bool ok;
    WaveCodecKind kind;
  } cases[] = {
      {"canonical", CanonicalFile(), true, WaveCodecKind::Pcm},
      {"4 trailing bytes", CanonicalFile(4), true, WaveCodecKind::Pcm},
      {"100 trailing bytes", CanonicalFile(100), true, WaveCodecKind::Pcm},
      {"a data chunk only after the RIFF chunk", Riff(fmt16) + data, false, WaveCodecKind::Unsupported},
      {"RIFF size one past the file", Riff(fmt16 + data, 0, 1), false, WaveCodecKind::Unsupported},
      {"odd RIFF size with pad byte", oddRiff, true, WaveCodecKind::Pcm},
      {"not RIFF", "RIFX" + CanonicalFile().substr(4), false, WaveCodecKind::Unsupported},
      {"not WAVE", CanonicalFile().replace(8, 4, "AVI "), false, WaveCodecKind::Unsupported},
      {"no fmt chunk first", Riff(data + fmt16), false, WaveCodecKind::Unsupported},
      {"fmt 18, extension 0", Riff(Chunk("fmt ", FmtBody(1, 2, 48000, 16, LE16(0))) + data), true,
       WaveCodecKind::Pcm},
      {"fmt 18, extension 2", Riff(Chunk("fmt ", FmtBody(1, 2, 48000, 16, LE16(2))) + data),
       false, WaveCodecKind::Unsupported},
      {"fmt 20 for PCM", Riff(Chunk("fmt ", FmtBody(1, 2, 48000, 16, LE32(0))) + data), false,
       WaveCodecKind::Unsupported},
      {"float", Riff(Chunk("fmt ", FmtBody(3, 1, 44100, 32)) + data), true, WaveCodecKind::Pcm},
      {"unknown tag", Riff(Chunk("fmt ", FmtBody(2, 1, 44100, 4)) + data), false,
       WaveCodecKind::Unsupported},
      {"odd chunk skipped", Riff(fmt16 + Chunk("LIST", "abcde") + data), true, WaveCodecKind::Pcm},
      {"no data chunk", Riff(fmt16 + Chunk("LIST", "abcd")), false, WaveCodecKind::Unsupported},
      {"MPEG layer I", Riff(Chunk("fmt ", FmtBody(0x50, 2, 48000, 0, mpegExt)) + data), true,
       WaveCodecKind::MpegLayer12},
      {"MPEG layer III",
       Riff(Chunk("fmt ", FmtBody(0x50, 2, 48000, 0, LE16(22) + LE16(4) + std::string(20, '\0'))) +
            data),
       true, WaveCodecKind::MpegLayer3},
      {"MPEG, fmt 30", Riff(Chunk("fmt ", FmtBody(0x50, 2, 48000, 0, std::string(14, '\0'))) + data),
       false, WaveCodecKind::Unsupported},
      {"MPEG layer III tag",
       Riff(Chunk("fmt ", FmtBody(0x55, 2, 44100, 0, std::string(14, '\0'))) + data), true,
       WaveCodecKind::MpegLayer3},
      {"extensible PCM", Riff(Chunk("fmt ", FmtBody(0xFFFE, 2, 48000, 24, ExtensibleTail(1))) + data),
       true, WaveCodecKind::Pcm},
      {"extensible float",
       Riff(Chunk("fmt ", FmtBody(0xFFFE, 2, 48000, 32, ExtensibleTail(3))) + data), true,
       WaveCodecKind::Pcm},
      {"extensible other sub-format",
       Riff(Chunk("fmt ", FmtBody(0xFFFE, 2, 48000, 32, ExtensibleTail(2))) + data), true,
       WaveCodecKind::Unsupported},
      {"extensible, foreign GUID",
       Riff(Chunk("fmt ", FmtBody(0xFFFE, 2, 48000, 32, ExtensibleTail(1, 0x11))) + data), true,
       WaveCodecKind::Unsupported},
      {"too short", "RIFF\x04\0\0\0WAV", false, WaveCodecKind::Unsupported},
      {"empty", "", false, WaveCodecKind::Unsupported},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed parsed = ParseHeader(c.bytes);
    EXPECT_EQ(parsed.ok, c.ok);
    if (parsed.ok) {
      EXPECT_EQ(parsed.header.GetCodecKind(), c.kind);
    }
  }
}

TEST(WaveHeaderTest, FindsTheDataAfterAnOddChunk) {
  const std::string bytes =
      Riff(Chunk("fmt ", FmtBody(1, 2, 48000, 16)) + Chunk("LIST", "abcde") + Chunk("data", PatternBytes(40)));
  const Parsed parsed = ParseHeader(bytes);
  ASSERT_TRUE(parsed.ok);
  // 12 + 24 (fmt) + 8 + 5 + 1 pad, then the data chunk header.
  EXPECT_EQ(parsed.header.GetDataOffset(), 12u + 24 + 14 + 8);
  EXPECT_EQ(parsed.header.GetDataSize(), 40u);
  // Comparing the bytes shows that the offset really points at the samples. Missing the pad byte
  // would give 57 instead of 58 and shift the pattern.
  EXPECT_EQ(bytes.substr(parsed.header.GetDataOffset(), 40), PatternBytes(40));
}

TEST(WaveHeaderTest, TheFirstRiffChunkIsTheFileWhateverFollowsIt) {
  // Another file joined on, and a data chunk that claims more than its RIFF chunk holds.
  const std::string second = Riff(Chunk("fmt ", FmtBody(1, 1, 8000, 16)) + Chunk("data", PatternBytes(1000)));
  // Offset 40 is the size field of the data chunk. The claim of 100000 must be cut at the end of
  // the first RIFF chunk, 444 - 44 = 400. Cutting at the end of the file instead would take in the
  // second file and give 1444.
  for (const std::string& bytes : {CanonicalFile() + second, CanonicalFile().replace(40, 4, LE32(100000)) + second}) {
    const Parsed parsed = ParseHeader(bytes);
    ASSERT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.header.GetNumChans(), 2);
    EXPECT_EQ(parsed.header.GetDataOffset(), 44u);
    EXPECT_EQ(parsed.header.GetDataSize(), 400u);
  }
}

TEST(WaveHeaderTest, ATruncatedFileClaimsOnlyTheSamplesItHolds) {
  // The RIFF and data sizes say 400 bytes, the file ends after 100 of them; the RIFF size check
  // alone would refuse it, so the RIFF size is made to fit and only the data size lies.
  std::string bytes = CanonicalFile().substr(0, 44 + 100);
  // The RIFF size becomes 144 - 8 = 136, which matches the shortened file, while the data chunk
  // still claims 400 bytes.
  bytes.replace(4, 4, LE32(uint32_t(bytes.size() - 8)));
  const Parsed parsed = ParseHeader(bytes);
  ASSERT_TRUE(parsed.ok);
  EXPECT_EQ(parsed.header.GetDataOffset(), 44u);
  EXPECT_EQ(parsed.header.GetDataSize(), 100u);
}

TEST(WaveHeaderTest, FieldsAndClassification) {
  const Parsed pcm = ParseHeader(CanonicalFile());
  ASSERT_TRUE(pcm.ok);
  EXPECT_EQ(pcm.header.GetNumChans(), 2);
  EXPECT_EQ(pcm.header.GetSampleFreq(), 48000u);
  EXPECT_EQ(pcm.header.GetBitsPerSample(), 16);
  EXPECT_EQ(pcm.header.GetFrameSizeBytes(), 4u);
  EXPECT_FALSE(pcm.header.IsFloat());

  const Parsed float3 = ParseHeader(Riff(Chunk("fmt ", FmtBody(3, 1, 44100, 32)) + Chunk("data", "")));
  ASSERT_TRUE(float3.ok);
  EXPECT_TRUE(float3.header.IsFloat());
  // An empty data chunk is valid: the header is accepted with no samples.
  EXPECT_EQ(float3.header.GetDataSize(), 0u);

  const Parsed extFloat =
      ParseHeader(Riff(Chunk("fmt ", FmtBody(0xFFFE, 2, 48000, 32, ExtensibleTail(3))) + Chunk("data", "")));
  ASSERT_TRUE(extFloat.ok);
  // The tag here is the extensible one, so the answer has to come from the sub-format.
  EXPECT_TRUE(extFloat.header.IsFloat());
  EXPECT_EQ(extFloat.header.GetSubFormat().data1, 3u);

  // 20 bits take 3 bytes; the block align field is not used.
  const Parsed twenty = ParseHeader(Riff(Chunk("fmt ", FmtBody(1, 2, 48000, 20)) + Chunk("data", "")));
  ASSERT_TRUE(twenty.ok);
  EXPECT_EQ(twenty.header.GetFrameSizeBytes(), 6u);
}

// Every prefix of a valid file and random mutations of it: each parse ends with an answer, and
// an accepted header never places its data outside the file.
TEST(WaveHeaderTest, PrefixesAndMutationsParseSafely) {
  // Has an extensible format, an odd chunk with its pad byte and a data chunk, so that cuts and
  // edits can land in each of these structures. It is 140 bytes long.
  const std::string valid =
      Riff(Chunk("fmt ", FmtBody(0xFFFE, 2, 48000, 24, ExtensibleTail(1))) + Chunk("LIST", "abc") +
           Chunk("data", PatternBytes(60)));
  // A failed ASSERT inside the lambda leaves only the lambda, so the remaining prefixes are still
  // tried.
  auto check = [](const std::string& bytes) {
    const Parsed parsed = ParseHeader(bytes);
    if (parsed.ok) {
      ASSERT_LE(parsed.header.GetDataOffset() + parsed.header.GetDataSize(), bytes.size());
    }
  };
  // The bounds include both the empty file and the complete one.
  for (size_t length = 0; length <= valid.size(); ++length) check(valid.substr(0, length));

  // The fixed seed repeats the same edits on each run with the same standard library, so a failure
  // can be reproduced.
  std::mt19937 random(34);
  std::uniform_int_distribution<size_t> position(0, valid.size() - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> edits(1, 4);
  size_t accepted = 0;
  for (int i = 0; i < 100000; ++i) {
    std::string bytes = valid;
    for (int e = edits(random); e > 0; --e) bytes[position(random)] = char(byte(random));
    // Cutting comes after the edits, because positions are drawn for the full length and would
    // fall outside a shortened string. The new length is 0 to 139, so every seventh file really is
    // cut.
    if (i % 7 == 0) bytes.resize(position(random));
    const Parsed parsed = ParseHeader(bytes);
    accepted += parsed.ok ? 1 : 0;
    if (parsed.ok) {
      // Repeated here rather than calling the lambda, so that a failure ends the whole test
      // instead of being reported up to 100000 times.
      ASSERT_LE(parsed.header.GetDataOffset() + parsed.header.GetDataSize(), bytes.size());
    }
  }
  // Edits in the samples leave the file valid: the fuzzing reached both answers.
  EXPECT_GT(accepted, 0u);
  // At least one file must also be refused, otherwise the edits never reached a field that the
  // parser checks.
  EXPECT_LT(accepted, 100000u);
}

}  // namespace
}  // namespace RIFF
