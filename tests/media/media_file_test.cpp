// The media file's common object on a file format of the test's own (16-bit stereo PCM at
// 8 kHz and nothing else), its stream descriptions, media buffers and the PTS checker.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <tuple>

#include "foundation/fs/forwarding_fs.h"
#include "foundation/fs/fs_instance.h"
#include "media/buffers/media_buffer.h"
#include "media/files/media_file.h"
#include "support/counting_debug_log.h"
#include "support/media_test_support.h"
#include "support/temp_folder.h"

namespace media {
namespace {

using test_support::TempFolder;

// 16-bit samples on two channels make 4 bytes per frame, the divisor that ParseFile and ReadAudio
// rely on. Each call builds a new object, so tests compare formats by IsEqual and not by pointer.
AudioFormatPtr PcmFormat() { return std::make_shared<AudioFormat>(AudioCodecType::PCM16Fixed, 8000, 2); }

// Raw 16-bit stereo PCM at 8 kHz: one stream, read in buffers of 100 frames, not positionable.
class RawPcmFile : public MediaFile {
 public:
  RawPcmFile(std::unique_ptr<fs::IFile> file, std::wstring name) : MediaFile(std::move(file), std::move(name)) {
    // Open needs the ParseFile override. In this constructor's body virtual calls already reach
    // RawPcmFile, which they would not do from the base class's constructor.
    Open();
  }
  ~RawPcmFile() override = default;

  // Counts the ParseFile calls, so that a test can tell an opening that parsed once from one that
  // stopped before parsing.
  int parses = 0;
  using MediaFile::_audioStreams;
  using MediaFile::_queue;

 protected:
  bool ParseFile() override {
    ++parses;
    const uint64_t index = AddAudioChannel(PcmFormat());
    // The duration is in frames: 1000 bytes give 250. The integer division drops an incomplete
    // frame at the end.
    _audioStreams[index]->Duration.Samples = static_cast<int64_t>(GetFileSize() / 4);
    // A null format has to be refused with kNoIndex. Returning that result makes the opening
    // itself depend on it, so each IsOpened check covers the refusal too.
    return AddAudioChannel(nullptr) == kNoIndex;
  }
  void RewindToData() override {
    uint64_t position = 0;
    Seek(0, fs::kSeekBegin, position);
  }
  bool PrepareAudioStreaming(uint64_t) override { return true; }
  AudioBufferPtr ReadAudio(uint64_t index) override {
    // 100 frames of 4 bytes are exactly the 400 bytes asked for below; the two numbers must change
    // together.
    AudioBufferPtr buffer(_audioStreams[index]->SourceFormat, uint64_t{100});
    uint32_t done = 0;
    // A short read is still delivered, and only a failed or empty one returns a null buffer. A
    // 1000-byte file gives 400, 400 and 200 bytes, then nothing.
    if (!Read(buffer->GetData(), 400, done) || done == 0) return {};
    // Cuts the buffer to what was read, so that the last one of a 1000-byte file counts 50 frames
    // and not 100.
    buffer->ResizeBytes(done, false);
    // Stamped before the position moves on, so the timestamp is that of the buffer's first frame:
    // 0, 100, 200.
    buffer->SetTimestamp(_audioStreams[index]->ReadPosition.Samples);
    _audioStreams[index]->ReadPosition.Samples += static_cast<int64_t>(done / 4);
    return buffer;
  }
  bool DoSeekSeconds(double) override { return false; }
};

class MediaFileTest : public MediaLibraryTest {
 protected:
  // Writes a file of the given size filled with one byte value and opens it for reading. Zero
  // bytes give an existing but empty file, which is not the same case as a null file pointer.
  std::unique_ptr<fs::IFile> OpenFile(const std::string& name, size_t bytes) {
    const std::string path = _folder.Sub(name);
    test_support::WriteBytes(path, std::string(bytes, '\x11'));
    return fs::GetFS().OpenFile(path, fs::kOpenModeReadExisting, 0);
  }

  // Members are constructed in this order and destroyed in reverse, so the file system user exists
  // before the folder does and outlives it.
  fs::ScopedFSUser _fsUser;
  TempFolder _folder{"media-file"};
};

TEST_F(MediaFileTest, OpensAndAnswersForItsStreams) {
  RawPcmFile file(OpenFile("tone.raw", 1000), L"tone.raw");
  ASSERT_TRUE(file.IsOpened());
  EXPECT_EQ(file.parses, 1);
  EXPECT_EQ(file.GetName(), L"tone.raw");
  EXPECT_EQ(file.GetFileSize(), 1000u);
  EXPECT_GT(file.GetFileTime(), 116444736000000000u);  // after 1970
  ASSERT_TRUE(file.GetMetadata());
  EXPECT_EQ(file.GetMetadata()->GetTitle(), L"");
  EXPECT_EQ(file.GetStreamCount(MediaType::Audio), 1u);
  EXPECT_EQ(file.GetStreamCount(MediaType::Video), 0u);
  EXPECT_EQ(file.GetStreamCount(static_cast<MediaType>(3)), 0u);
  EXPECT_TRUE(file.GetAudioStreamFormat(0)->IsEqual(*PcmFormat()));
  EXPECT_FALSE(file.GetAudioStreamFormat(1));
  EXPECT_FALSE(file.GetAudioStreamingFormat(0));
  EXPECT_FALSE(file.GetVideoStreamFormat(0));
  // 1000 bytes at 4 per frame are 250 frames. An index past the last stream gives a default
  // counter instead of failing.
  EXPECT_EQ(file.GetAudioStreamDuration(0), SampleCounter(250, 8000));
  EXPECT_EQ(file.GetAudioStreamDuration(1), SampleCounter());
  EXPECT_FALSE(file.GetVideoStreamDuration(0).Base.IsValid());
  EXPECT_EQ(file.GetPosition(), 0.0);

  // The queries of a media file and of its records.
  IMediaIfaceBase* base = static_cast<IMediaFile*>(&file);
  EXPECT_EQ(base->AsMediaFile(), &file);
  EXPECT_NE(base->AsPositionable(), nullptr);
  EXPECT_NE(base->AsPositionableMediaSource(), nullptr);
  EXPECT_NE(base->AsMediaSource(), nullptr);
  EXPECT_EQ(base->AsMediaProcessor(), nullptr);
  // The record is a media object of its own and does not pass for the file that it reads through.
  EXPECT_EQ(file._audioStreams[0]->AsMediaFile(), nullptr);

  // A record reads its stream through the file and carries its description.
  const MediaFileAudioChannelPtr stream = file._audioStreams[0];
  AssignStreamDesc(stream->Stream, L"main");
  MediaBuffer buffer;
  stream->GetMediaData(buffer);
  ASSERT_TRUE(buffer.Audio);
  EXPECT_EQ(buffer.Audio->GetNumFrames(), 100u);
  EXPECT_EQ(GetStreamName(buffer.Stream), L"main");
  stream->GetMediaData(buffer);
  // The first pull moved the read position by 100 frames, so the second buffer starts there.
  EXPECT_EQ(buffer.Audio->GetTimestamp(), 100);
  // The description is a new object that shares only the name with the stream's own, so the match
  // cannot rest on the pointer.
  EXPECT_EQ(stream->SetFramesPerBuffer(512, std::make_shared<MediaStreamDesc>(L"main")), 512u);
  // A description of another name is answered with 0 and must leave the accepted 512 in place.
  EXPECT_EQ(stream->SetFramesPerBuffer(256, std::make_shared<MediaStreamDesc>(L"other")), 0u);
  EXPECT_EQ(stream->FramesPerBuffer, 512u);
  EXPECT_EQ(stream->SetAudioOutputType(AudioCodecType::PCM32Float, nullptr), AudioCodecType::Undefined);
}

TEST_F(MediaFileTest, EmptyOrMissingFilesDoNotOpen) {
  RawPcmFile empty(OpenFile("empty.raw", 0), L"empty.raw");
  EXPECT_FALSE(empty.IsOpened());
  // The opening gives up on an empty file before ParseFile is called, so no stream is ever added.
  EXPECT_EQ(empty.parses, 0);
  EXPECT_EQ(empty.GetStreamCount(MediaType::Audio), 0u);
  RawPcmFile none(nullptr, L"none");
  EXPECT_FALSE(none.IsOpened());
  EXPECT_FALSE(none.IsOpen());
  EXPECT_EQ(none.Tell(), -1);
  // Starts at a nonzero value, so that the 0 checked below must have been written by the failing
  // Read.
  uint32_t done = 7;
  char byte = 0;
  EXPECT_FALSE(none.Read(&byte, 1, done));
  EXPECT_EQ(done, 0u);
}

// A read whose bytes partly arrived before it failed.
class TornReadFile : public fs::ForwardingFile {
 public:
  using ForwardingFile::ForwardingFile;
  // While failing is set, passes on a read of half the count and then reports error 5. The wrapped
  // file's position has moved by then, which is what the caller has to undo.
  bool Read(void* buffer, uint32_t count, uint32_t& done) noexcept override {
    if (!failing) return ForwardingFile::Read(buffer, count, done);
    ForwardingFile::Read(buffer, count / 2, done);
    return Fail(5);
  }
  bool failing = false;
};

TEST_F(MediaFileTest, ReadsLeaveTheFileWhereItWasWhenTheyFail) {
  auto torn = std::make_unique<TornReadFile>(OpenFile("torn.raw", 1000));
  // Taken before the ownership moves into the media file; the pointer is good only as long as that
  // file lives.
  TornReadFile* tornFile = torn.get();
  RawPcmFile file(std::move(torn), L"torn.raw");
  ASSERT_TRUE(file.IsOpened());
  char bytes[100];
  uint32_t done = 9;
  // Reading zero bytes succeeds even into a null buffer, and still resets the count from 9 to 0.
  EXPECT_TRUE(file.Read(nullptr, 0, done));
  EXPECT_EQ(done, 0u);
  EXPECT_TRUE(file.Read(bytes, 100, done));
  EXPECT_EQ(done, 100u);
  EXPECT_EQ(file.Tell(), 100);
  tornFile->failing = true;
  EXPECT_FALSE(file.Read(bytes, 100, done));
  // 50 bytes did arrive, but a failed read reports none and the position goes back from 150 to
  // 100.
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(file.Tell(), 100);
  tornFile->failing = false;
  uint64_t position = 0;
  // Ten bytes before the end of 1000 is 990. The next read asks for 100, gets the remaining 10 and
  // counts as a success.
  EXPECT_TRUE(file.Seek(-10, fs::kSeekEnd, position));
  EXPECT_EQ(position, 990u);
  EXPECT_TRUE(file.Read(bytes, 100, done));
  EXPECT_EQ(done, 10u);
}

TEST_F(MediaFileTest, LogsOnlyWithItsLogStreamOn) {
  // Declared outside both blocks, so that it also receives what the files log in their
  // destructors.
  ScopedCountingDebugLog log;
  {
    RawPcmFile quiet(OpenFile("quiet.raw", 400), L"quiet.raw");
    ASSERT_TRUE(quiet.IsOpened());
  }
  EXPECT_FALSE(log.Log().HasLineContaining(L"MediaFile"));

  log.Log().SetLoggingLevel(4);
  log.Log().SetLogStreamState(L"MediaFile", true);
  log.Log().SetLogStreamState(L"MediaFile-Stat", true);
  {
    RawPcmFile file(OpenFile("loud.raw", 400), L"loud.raw");
    MediaBuffer buffer;
    file.GetMediaData(buffer);
    // Two pulls, which the statistic line reports as steps=2.
    file.GetMediaData(buffer);
  }
  // A copy of the lines. The lambda below returns pointers into it, so it has to stay in scope
  // until the last check.
  const auto lines = log.Log().Lines();
  const auto find = [&](const std::wstring& text) -> const CountingDebugLog::Line* {
    for (const auto& line : lines) {
      // Compares the whole text, so a line with anything added before or after it does not count
      // as found.
      if (line.text == text) return &line;
    }
    return nullptr;
  };
  ASSERT_NE(find(L"MediaFile: constructed: \"loud.raw\""), nullptr);
  EXPECT_EQ(find(L"MediaFile: constructed: \"loud.raw\"")->level, 1);
  ASSERT_NE(find(L"MediaFile: Opened OK"), nullptr);
  EXPECT_EQ(find(L"MediaFile: Opened OK")->level, 1);
  const std::wstring origin = L"MediaFile: Audio[0]: origin format: " + PcmFormat()->ToString();
  ASSERT_NE(find(origin), nullptr);
  EXPECT_EQ(find(origin)->level, 2);
  ASSERT_NE(find(L"MediaFile: destructed: \"loud.raw\""), nullptr);
  EXPECT_TRUE(log.Log().HasLineContaining(L"Statistic (microsec) MediaFile::GetMediaData(): loud.raw: steps=2"));
}

TEST_F(MediaFileTest, ClearingTheStreamsEmptiesTheirRecordsAndTheQueue) {
  // Later counts are compared with this baseline, so the test does not depend on elements that
  // were alive before it.
  const int32_t elementsBefore = GetLiveMediaQueueElemCount();
  MediaFileAudioChannelPtr kept;
  {
    RawPcmFile file(OpenFile("queue.raw", 400), L"queue.raw");
    kept = file._audioStreams[0];
    // Builds key and element in place from their argument tuples, without a temporary pair. The
    // element carries a one-frame audio buffer.
    file._queue.emplace(std::piecewise_construct, std::forward_as_tuple(5),
                        std::forward_as_tuple(0, MediaBuffer(AudioBufferPtr(PcmFormat(), uint64_t{1}), nullptr)));
    EXPECT_EQ(file._queue.size(), 1u);
  }
  EXPECT_EQ(GetLiveMediaQueueElemCount(), elementsBefore);
  // A record that outlives its file delivers nothing.
  EXPECT_FALSE(kept->StoredFormat);
  MediaBuffer buffer;
  // The file is destroyed here, so the record must answer without reaching for it.
  kept->GetMediaData(buffer);
  EXPECT_TRUE(buffer.IsEmpty());
}

TEST(MediaStreamDescTest, NamesAndHashes) {
  const MediaStreamDesc unnamed(L"");
  // An empty name passed to the constructor is replaced by a generated one, different for each
  // object.
  EXPECT_FALSE(unnamed.GetName().empty());  // a GUID text
  EXPECT_NE(MediaStreamDesc().GetName(), unnamed.GetName());
  EXPECT_EQ(MediaStreamDesc(L"Ab").GetHash(), 0xad22d88cd6227156u);
  // Where wchar_t has 32 bits this is a single character, which must be split into its two units
  // for the hash to be the same on every platform.
  EXPECT_EQ(MediaStreamDesc(L"\U0001F600").GetHash(), 0xf39a100fb654058au);  // two UTF-16 units
  MediaStreamDescPtr assigned;
  // Unlike the constructor, this keeps the empty name as it is. It also creates the description,
  // since the pointer was null.
  AssignStreamDesc(assigned, L"");
  ASSERT_TRUE(assigned);
  EXPECT_TRUE(IsEmptyStream(assigned));
  EXPECT_EQ(assigned->GetHash(), 0xcbf29ce484222325u);
  EXPECT_TRUE(IsEmptyStream(nullptr));
  EXPECT_EQ(GetStreamName(nullptr), L"");

  auto a = std::make_shared<MediaStreamDesc>(L"one");
  auto b = std::make_shared<MediaStreamDesc>(L"two");
  EXPECT_FALSE(IsSameStream(a, b));
  // Two null descriptions are the same stream, but a null one and a named one are not.
  EXPECT_TRUE(IsSameStream(nullptr, nullptr));
  EXPECT_FALSE(IsSameStream(a, nullptr));
  const MediaStreamDescPtr clone = CloneStreamDesc(a);
  EXPECT_NE(clone, a);
  EXPECT_TRUE(IsSameStream(clone, a));
  EXPECT_FALSE(CloneStreamDesc(nullptr));
  // Sameness follows the current name, so renaming makes two separate objects equal.
  b->SetName(L"one");
  EXPECT_TRUE(IsSameStream(a, b));
}

TEST(MediaBufferTest, EmptinessAndTime) {
  // This test has no library fixture, so it holds the library itself. Being declared first, it is
  // destroyed after the buffers.
  const impl::LibraryInitTerm library;
  MediaBuffer onlyStream;
  onlyStream.Stream = std::make_shared<MediaStreamDesc>(L"s");
  // A description alone is no content: only audio or video makes a buffer non-empty.
  EXPECT_TRUE(onlyStream.IsEmpty());
  EXPECT_EQ(onlyStream.GetTimeMicroseconds(), 0);

  MediaBuffer audio(AudioBufferPtr(PcmFormat(), uint64_t{10}), onlyStream.Stream);
  // 12000 frames at 8000 Hz are 1.5 s, or 1500000 microseconds.
  audio.Audio->SetTimestamp(12000);
  EXPECT_FALSE(audio.IsEmpty());
  EXPECT_EQ(audio.GetTimeMicroseconds(), 1500000);

  MediaBuffer video;
  auto format = std::make_shared<VideoFormat>(VideoCodecType::H264AVC, TimeBase{1, 25}, 16, 16);
  video.Video = CreateVideoBuffer(format, 1);
  // Three units of 1/25 s are 0.12 s, or 120000 microseconds.
  video.Video->SetTimestamp({3, {1, 25}});
  EXPECT_EQ(video.GetTimeMicroseconds(), 120000);

  // Moving shares the parts and moves the description; assigning a temporary takes all.
  MediaBuffer moved(std::move(audio));
  // The source still holds its audio after the move, so it must not be taken for empty; only its
  // description is gone.
  EXPECT_EQ(moved.Audio, audio.Audio);
  EXPECT_EQ(GetStreamName(moved.Stream), L"s");
  EXPECT_FALSE(audio.Stream);
  audio = MediaBuffer();
  EXPECT_TRUE(audio.IsEmpty());
}

class BufferPtsCheckerTest : public MediaLibraryTest {
 protected:
  // A mono buffer of 4 frames. A rate of 0 is replaced by 8000, so a buffer without a rate has to
  // get its format by SetFormat afterwards.
  MediaBuffer Audio(int64_t timestamp, uint32_t rate = 8000) {
    MediaBuffer buffer;
    buffer.Audio = AudioBufferPtr(std::make_shared<AudioFormat>(AudioCodecType::PCM16Fixed, rate == 0 ? 8000 : rate, 1),
                                  uint64_t{4});
    buffer.Audio->SetTimestamp(timestamp);
    return buffer;
  }
  MediaBuffer Video(int64_t frame) {
    MediaBuffer buffer;
    buffer.Video =
        CreateVideoBuffer(std::make_shared<VideoFormat>(VideoCodecType::H264AVC, TimeBase{1, 25}, 16, 16), 1);
    buffer.Video->SetTimestamp({frame, {1, 25}});
    return buffer;
  }

  ScopedCountingDebugLog _log;
  BufferPtsChecker _checker{L"MediaFile", L"song.mp3"};
};

TEST_F(BufferPtsCheckerTest, ReportsTimesThatDoNotIncrease) {
  const MediaBuffer first = Audio(800);
  // At 8000 Hz, 800 is 0.1 s and 801 is 0.100125 s: one sample later is enough.
  EXPECT_TRUE(_checker.Check(first, Audio(801)));
  EXPECT_FALSE(_checker.Check(first, first));
  EXPECT_TRUE(_log.Log().HasLine(
      L"PTS checker: MediaFile: Non-monotonic successive PTS detected: audio.PTS1=0.100000, audio.PTS2=0.100000; "
      L"same buffer; song.mp3"));
  EXPECT_FALSE(_checker.Check(first, Audio(400)));
  EXPECT_TRUE(_log.Log().HasLine(
      L"PTS checker: MediaFile: Non-monotonic successive PTS detected: audio.PTS1=0.100000, audio.PTS2=0.050000; "
      L"song.mp3"));
  // An audio buffer followed by a video buffer at the same time is in order.
  EXPECT_TRUE(_checker.Check(Audio(8000), Video(25)));
  // Frame 26 is at 1.04 s and the audio at 1.0 s, so here the time runs backwards.
  EXPECT_FALSE(_checker.Check(Video(26), Audio(8000)));
  // Two separate buffers, both at 0.12 s: equal times are reported even when the buffer is not
  // repeated.
  EXPECT_FALSE(_checker.Check(Video(3), Video(3)));
  // Nothing to compare.
  const size_t lines = _log.Log().Count();
  EXPECT_TRUE(_checker.Check(MediaBuffer(), MediaBuffer()));
  EXPECT_EQ(_log.Log().Count(), lines);
  // Every ordered comparison with NaN is false, so the check must ask whether the second time is
  // greater; asking whether it is less or equal would let NaN pass.
  EXPECT_FALSE(_checker.CheckPair(0.0, std::nan(""), "audio", "audio", false, false));
}

TEST_F(BufferPtsCheckerTest, AudioWithoutRateIsAtZero) {
  MediaBuffer noRate = Audio(800);
  // With a rate of 0 the timestamp 800 cannot be divided into seconds. It counts as 0.0, so two
  // such buffers never increase.
  noRate.Audio->SetFormat(std::make_shared<AudioFormat>(AudioCodecType::PCM16Fixed, 0, 1));
  EXPECT_EQ(noRate.Audio->GetTimestampSeconds(), 0.0);
  EXPECT_FALSE(_checker.Check(noRate, noRate));
}

}  // namespace
}  // namespace media
