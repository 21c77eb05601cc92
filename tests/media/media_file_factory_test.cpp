// The media file factory and the two media files on files built here in memory: which creator
// takes which name and content, what becomes of a file that does not open, the WAVE file's PCM
// and MPEG parts (sample types, lengths, seeks, the read size limit, rates that disagree), the
// MPEG file's tag scan, its seek pre-roll, and the media-item name tables.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/fs/forwarding_fs.h"
#include "foundation/workers/background_worker.h"
#include "media/buffers/media_buffer.h"
#include "media/files/little_endian.h"
#include "media/files/media_file_factory.h"
#include "media/files/mpeg/mpeg_v1_audio_file.h"
#include "media/files/wave_pcm_header.h"
#include "media/impl/preloader_worker.h"
#include "media/metadata/media_item_names.h"
#include "support/media_file_samples.h"
#include "support/media_test_support.h"
#include "support/memory_file.h"
#include "support/mpeg_frames.h"

namespace media {
namespace {

using RIFF::impl::StoreLE16;
using RIFF::impl::StoreLE32;
using test_support::MpegFrame;
using test_support::Repeat;

// A canonical WAVE file of `data` with the header's fields as given (bits need not be whole
// bytes).
std::string WaveFile(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, const std::string& data) {
  RIFF::WavePcmHeader header;
  header.Init(RIFF::WavePcmHeader::kSize + data.size(), channels, rate, (bits + 7u) / 8u, tag);
  std::string bytes(reinterpret_cast<const char*>(header.Data()), RIFF::WavePcmHeader::kSize);
  StoreLE16(reinterpret_cast<uint8_t*>(bytes.data()) + 34, bits);
  return bytes + data;
}

// A WAVE file with a 40-byte "fmt " chunk: MPEG audio (tag 0x50 with the head layer) or the
// extensible tag with a sub-format whose first field is `subFormat`.
std::string WaveFile40(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint16_t headLayer,
                       uint32_t subFormat, const std::string& data) {
  std::string bytes = "RIFF----WAVEfmt ";
  bytes.append(4 + 40, '\0');
  auto* b = reinterpret_cast<uint8_t*>(bytes.data());
  StoreLE32(b + 16, 40);
  StoreLE16(b + 20, tag);
  StoreLE16(b + 22, channels);
  StoreLE32(b + 24, rate);
  StoreLE16(b + 34, bits);
  StoreLE16(b + 36, 22);
  StoreLE16(b + 38, headLayer);
  StoreLE32(b + 44, subFormat);
  StoreLE16(b + 50, 0x0010);
  const uint8_t tail[8] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  std::copy(tail, tail + 8, b + 52);
  bytes += "data";
  std::string size(4, '\0');
  StoreLE32(reinterpret_cast<uint8_t*>(size.data()), uint32_t(data.size()));
  bytes += size + data;
  StoreLE32(reinterpret_cast<uint8_t*>(bytes.data()) + 4, uint32_t(bytes.size() - 8));
  return bytes;
}

// A file in memory that says when it was closed and counts its reads.
class WatchedFile final : public fs::ForwardingFile {
 public:
  WatchedFile(std::string bytes, bool* closed, uint64_t* reads)
      : ForwardingFile(std::make_unique<test_support::MemoryFile>(std::move(bytes))), _closed(closed), _reads(reads) {}
  ~WatchedFile() override { *_closed = true; }
  bool Read(void* buffer, uint32_t count, uint32_t& done) noexcept override {
    ++*_reads;
    return ForwardingFile::Read(buffer, count, done);
  }

 private:
  bool* _closed;
  uint64_t* _reads;
};

class MediaFileFactoryTest : public MediaLibraryTest {
 protected:
  MediaFilePtr Create(const std::string& bytes, const std::wstring& name) {
    _closed = false;
    _file = std::make_unique<WatchedFile>(bytes, &_closed, &_reads);
    return GetMediaFileFactory()->CreateMediaFile(_file, name);
  }

  std::unique_ptr<fs::IFile> _file;
  bool _closed = false;
  uint64_t _reads = 0;
};

TEST(MediaFileExtensionTest, ComparesTheExtensionWithoutCase) {
  struct Case {
    const wchar_t* extension;
    const wchar_t* name;
    bool has;
  };
  const Case cases[] = {
      {L"WAV", L"song.wav", true}, {L"WAV", L"SONG.WAV", true}, {L"WAV", L".wav", true},
      {L"WAV", L"wav", false},     {L"WAV", L"song.wave", false}, {L"WAV", L"songwav", false},
      {L"", L"song.", false},      {L"MP3", L"a/b.Mp3", true},   {L"MP3", L"song.m\u00e43", false},
  };
  for (const Case& c : cases) EXPECT_EQ(HasFileExtension(c.extension, c.name), c.has) << c.name;
}

TEST_F(MediaFileFactoryTest, CreatorsGoByNameAndContent) {
  const std::string pcm = WaveFile(1, 2, 48000, 16, std::string(4000, '\0'));
  const std::string mp2InWave =
      WaveFile40(0x50, 2, 48000, 0, 2, 0, Repeat(MpegFrame(2, 10, test_support::kRate48000, false), 40));

  EXPECT_TRUE(Create(pcm, L"a.wav"));
  EXPECT_FALSE(_file);
  // Nobody takes a name without a known extension: the caller keeps the file.
  EXPECT_FALSE(Create(pcm, L"a.txt"));
  EXPECT_TRUE(_file);
  EXPECT_FALSE(_closed);
  // A WAVE file named .mp2 is the MPEG creator's, which opens it only when it finds frames.
  EXPECT_FALSE(Create(pcm, L"a.mp2"));
  EXPECT_FALSE(_file);
  EXPECT_TRUE(_closed);
  MediaFilePtr mpeg = Create(mp2InWave, L"a.mp2");
  ASSERT_TRUE(mpeg);
  EXPECT_EQ(mpeg->GetAudioStreamFormat(0)->GetCodecType(), AudioCodecType::MP2);
  // A WAVE header of an unsupported kind is parsed, its media file made, not opened, destroyed.
  EXPECT_FALSE(Create(WaveFile40(0xFFFE, 2, 48000, 16, 0, 2, std::string(400, '\0')), L"x.WAV"));
  EXPECT_FALSE(_file);
  EXPECT_TRUE(_closed);
  // A header the parser refuses leaves the file to the caller.
  EXPECT_FALSE(Create("RIFF", L"x.wav"));
  EXPECT_TRUE(_file);
}

TEST_F(MediaFileFactoryTest, WavePcmFilesTakeTheirSampleTypeAndLength) {
  struct Case {
    uint16_t tag;
    uint16_t bits;
    uint16_t channels;
    AudioCodecType type;  // Undefined: not opened
  };
  const Case cases[] = {
      {1, 8, 1, AudioCodecType::PCM8FixedU},   {1, 16, 2, AudioCodecType::PCM16Fixed},
      {1, 24, 2, AudioCodecType::PCM24Fixed},  {1, 32, 2, AudioCodecType::PCM32Fixed},
      {3, 32, 2, AudioCodecType::PCM32Float},  {3, 64, 1, AudioCodecType::PCM64Float},
      {1, 12, 2, AudioCodecType::Undefined},   {1, 16, 0, AudioCodecType::Undefined},
  };
  for (const Case& c : cases) {
    MediaFilePtr file = Create(WaveFile(c.tag, c.channels, 48000, c.bits, std::string(4800, '\0')), L"t.wav");
    ASSERT_EQ(bool(file), c.type != AudioCodecType::Undefined) << c.bits;
    if (!file) continue;
    EXPECT_EQ(file->GetAudioStreamFormat(0)->GetCodecType(), c.type);
    EXPECT_EQ(file->GetAudioStreamDuration(0).Samples, int64_t(4800 / ((c.bits / 8) * c.channels)));
  }
  MediaFilePtr extensible = Create(WaveFile40(0xFFFE, 6, 48000, 32, 0, 3, std::string(2400, '\0')), L"six.wav");
  ASSERT_TRUE(extensible);
  EXPECT_EQ(extensible->GetAudioStreamFormat(0)->GetCodecType(), AudioCodecType::PCM32Float);
  EXPECT_EQ(extensible->GetAudioStreamFormat(0)->GetNumChans(), 6u);
}

TEST_F(MediaFileFactoryTest, WavePcmFilesSeekInsideTheirData) {
  // 250 frames of 16-bit stereo: the last one and the end can be sought, what lies past it cannot.
  MediaFilePtr file = Create(WaveFile(1, 2, 48000, 16, std::string(1000, '\0')), L"t.wav");
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->SetupAudioStreaming(0, std::make_shared<AudioFormat>(AudioCodecType::PCM16Fixed, 48000, 2), L"s"));
  EXPECT_FALSE(file->SetPositionBySamples({251, 48000}));
  ASSERT_TRUE(file->SetPositionBySamples({249, 48000}));
  EXPECT_EQ(file->GetAudioStreamingPosition(0), SampleCounter(249, 48000));
  MediaBuffer buffer;
  file->GetMediaData(buffer);
  ASSERT_TRUE(buffer.Audio);
  EXPECT_EQ(buffer.Audio->GetTimestamp(), 249);
  EXPECT_EQ(buffer.Audio->GetNumFrames(), 1u);
  file->GetMediaData(buffer);
  EXPECT_TRUE(buffer.IsEmpty());
  EXPECT_EQ(file->GetAudioStreamingPosition(0), SampleCounter(250, 48000));

  // Positions at another rate and between samples come to a whole sample of the stream.
  MediaFilePtr longer = Create(WaveFile(1, 2, 48000, 16, std::string(4 * 60000, '\0')), L"t.wav");
  ASSERT_TRUE(longer);
  ASSERT_TRUE(longer->SetupAudioStreaming(0, std::make_shared<AudioFormat>(AudioCodecType::PCM16Fixed, 48000, 2), L"s"));
  ASSERT_TRUE(longer->SetPositionBySamples({44100, 44100}));
  EXPECT_EQ(longer->GetAudioStreamingPosition(0), SampleCounter(48000, 48000));
  ASSERT_TRUE(longer->SetPositionBySeconds(1.00001));
  longer->GetMediaData(buffer);
  ASSERT_TRUE(buffer.Audio);
  EXPECT_EQ(buffer.Audio->GetTimestamp(), 48000);
}

TEST_F(MediaFileFactoryTest, EachGetMediaDataReadsOneBufferOfTheFile) {
  MediaFilePtr file = Create(WaveFile(1, 2, 8000, 16, std::string(4 * 1000, '\0')), L"t.wav");
  ASSERT_TRUE(file);
  file->SetDefaultFramesPerBuffer(100);
  ASSERT_TRUE(file->SetupAudioStreaming(0, std::make_shared<AudioFormat>(AudioCodecType::PCM16Fixed, 8000, 2), L"s"));
  for (int i = 0; i < 10; ++i) {
    const uint64_t before = _reads;
    MediaBuffer buffer;
    file->GetMediaData(buffer);
    ASSERT_TRUE(buffer.Audio);
    EXPECT_EQ(buffer.Audio->GetNumFrames(), 100u);
    EXPECT_EQ(_reads - before, 1u);
  }
}

TEST_F(MediaFileFactoryTest, OneReadTakesAtMost16MiB) {
  // A header of 65535 channels: each read is cut to the frames that fit in 16 MiB.
  const uint16_t channels = 65535;
  MediaFilePtr file = Create(WaveFile(1, channels, 8000, 8, std::string(size_t(channels) * 300, '\x80')), L"wide.wav");
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->SetupAudioStreaming(0, std::make_shared<AudioFormat>(AudioCodecType::PCM8FixedU, 8000, channels), L"s"));
  MediaBuffer buffer;
  file->GetMediaData(buffer);
  ASSERT_TRUE(buffer.Audio);
  EXPECT_LE(buffer.Audio->GetDataSize(), 16u * 1024 * 1024);
  EXPECT_EQ(buffer.Audio->GetNumFrames(), 256u);
}

TEST_F(MediaFileFactoryTest, MpegInWaveMustAgreeWithItsHeader) {
  const std::string frames = Repeat(MpegFrame(2, 10, test_support::kRate48000, false), 200);
  MediaFilePtr file = Create(WaveFile40(0x50, 2, 48000, 0, 2, 0, frames), L"mp2.wav");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->GetAudioStreamFormat(0)->GetCodecType(), AudioCodecType::MP2);
  EXPECT_EQ(file->GetAudioStreamDuration(0), SampleCounter(200 * 1152, 48000));
  // The pre-roll of two 1152-sample frames at 48 kHz is 48 ms: a position of 1 s seeks the parser
  // to 0.952 s, which the stream's positions take.
  ASSERT_TRUE(file->SetupAudioStreaming(0, std::make_shared<AudioFormat>(AudioCodecType::PCM32Float, 48000, 2), L"s"));
  ASSERT_TRUE(file->SetPositionBySeconds(1.0));
  EXPECT_EQ(file->GetAudioStreamingPosition(0), SampleCounter(45696, 48000));
  MediaBuffer buffer;
  file->GetMediaData(buffer);
  ASSERT_TRUE(buffer.Audio);
  EXPECT_EQ(buffer.Audio->GetTimestamp(), 48000);

  // Layer III by the head layer; frames at another rate than the header's do not open.
  EXPECT_TRUE(Create(WaveFile40(0x50, 2, 44100, 0, 4, 0, test_support::MpegStream44k(50)), L"mp3.wav"));
  EXPECT_FALSE(Create(WaveFile40(0x50, 2, 48000, 0, 4, 0, test_support::MpegStream44k(50)), L"mp3.wav"));
}

TEST_F(MediaFileFactoryTest, MpegFilesGiveTheParserTheBytesBetweenTheirTags) {
  const std::string audio = test_support::MpegStream44k(100);
  const std::string id3v1 = "TAG" + std::string(125, ' ');
  const std::string id3v2 = test_support::MakeId3v2Tag("a");
  std::string broken = test_support::MakeId3v2Tag("b");
  broken[8] = char(0x80);
  std::string tooLong = test_support::MakeId3v2Tag("c");
  tooLong[9] = char(0x7F);
  tooLong[8] = char(0x7F);
  tooLong[7] = char(0x7F);
  std::string badVersion = test_support::MakeId3v2Tag("d");
  badVersion[3] = char(0xFF);
  std::string notDigits = test_support::MakeLyrics3Block("words");
  notDigits[notDigits.size() - 12] = 'x';
  struct Case {
    const char* name;
    std::string front;
    std::string back;
    uint64_t id3v2;
    uint64_t id3v1;
    uint64_t lyrics3;
  };
  const std::vector<Case> cases = {
      {"ID3v1", "", id3v1, 0, 128, 0},
      {"two ID3v2 and a broken third", id3v2 + id3v2 + broken, "", 2 * id3v2.size(), 0, 0},
      {"an ID3v2 past the end", tooLong, "", 0, 0, 0},
      {"an ID3v2 of version 255", badVersion, "", 0, 0, 0},
      {"Lyrics3 without ID3v1", "", test_support::MakeLyrics3Block("words"), 0, 0, 0},
      {"Lyrics3 with ID3v1", "", test_support::MakeLyrics3Block("words") + id3v1, 0, 128,
       test_support::MakeLyrics3Block("words").size()},
      {"Lyrics3 size of non-digits", "", notDigits + id3v1, 0, 128, 0},
  };
  for (const Case& c : cases) {
    MediaFilePtr file = Create(c.front + audio + c.back, L"tagged.mp3");
    ASSERT_TRUE(file) << c.name;
    const MpegFileTags& tags = static_cast<const MpegV1AudioFile&>(*file).GetTags();
    EXPECT_EQ(tags.Id3v2Size, c.id3v2) << c.name;
    EXPECT_EQ(tags.DataOffset, c.id3v2) << c.name;
    EXPECT_EQ(tags.Id3v1Size, c.id3v1) << c.name;
    EXPECT_EQ(tags.Lyrics3Size, c.lyrics3) << c.name;
    EXPECT_EQ(tags.DataLength, c.front.size() + audio.size() + c.back.size() - c.id3v2 - c.id3v1 - c.lyrics3) << c.name;
    EXPECT_EQ(file->GetAudioStreamDuration(0).Samples, 100 * 1152) << c.name;
  }
  // Tags that leave no byte for audio, and bytes without frames, do not open.
  EXPECT_FALSE(Create(id3v2 + id3v1, L"tags.mp3"));
  EXPECT_FALSE(Create(id3v2 + std::string(500, 'x'), L"none.mp3"));
}

TEST_F(MediaFileFactoryTest, MpegFilesSeekThreeFramesEarlierAndStartAtThePosition) {
  MediaFilePtr file = Create(test_support::MpegStream44k(400), L"ten.mp3");
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->SetupAudioStreaming(0, std::make_shared<AudioFormat>(AudioCodecType::PCM16Fixed, 44100, 2), L"s"));
  ASSERT_TRUE(file->SetPositionBySeconds(10.0));
  EXPECT_EQ(file->GetAudioStreamingPosition(0), SampleCounter(441000 - 3 * 1152, 44100));
  MediaBuffer buffer;
  file->GetMediaData(buffer);
  ASSERT_TRUE(buffer.Audio);
  EXPECT_EQ(buffer.Audio->GetTimestamp(), 441000);
  EXPECT_EQ(file->GetDuration(), 400 * 1152 / 44100.0);
}

TEST_F(MediaFileFactoryTest, TheLibraryKeepsTheFactoryAndAnIdlePreloaderWorker) {
  ASSERT_NE(GetMediaFileFactory(), nullptr);
  const os::BackgroundWorker* worker = GetPreloaderWorker();
  ASSERT_NE(worker, nullptr);
  EXPECT_EQ(worker->GetName(), L"PreloadersStaticBackgroundWorker");
  EXPECT_FALSE(worker->IsStarted());
}

TEST(MediaItemNamesTest, NamesBothWays) {
  const impl::LibraryInitTerm library;
  EXPECT_EQ(GetMediaCategoryName(MediaCategory::Program), L"Program");
  EXPECT_EQ(GetMediaContentTypeName(MediaContentType::Program), L"Program");
  EXPECT_EQ(FindMediaCategory(L"Program"), MediaCategory::Program);
  EXPECT_EQ(FindMediaContentType(L"Program"), MediaContentType::Program);
  EXPECT_EQ(GetBroadcastTypeName(BroadcastType::Unknown), L"Unknown");
  EXPECT_EQ(FindBroadcastType(L"Repeat"), BroadcastType::Repeat);
  EXPECT_EQ(GetMediaItemTypeName(static_cast<MediaItemType>(1)), L"");
  EXPECT_EQ(GetMediaItemTypeName(MediaItemType::Movie), L"Movie");
  EXPECT_EQ(GetMediaCategoryName(static_cast<MediaCategory>(3)), L"");
  EXPECT_EQ(GetMediaCategoryName(MediaCategory::Regular), L"Regular");
  EXPECT_EQ(GetFadeTypeName(FadeType::DBLinear), L"DBLinear");
  EXPECT_EQ(FindFadeType(L"linear"), std::nullopt);
  EXPECT_EQ(FindMediaItemType(L"Pause"), MediaItemType::Pause);
}

}  // namespace
}  // namespace media
