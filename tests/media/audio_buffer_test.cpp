/*
 * Pins down how a handle builds, shares and frees an audio buffer, and how the buffer keeps its
 * size, frames and time stamp in step with its format. A handle that could not be built is empty
 * and tests false, so refusals are checked through its bool value. The tests go from construction
 * over own or external memory to resizing, format changes and time stamps. The last two read
 * process-wide counts of library users and live buffers, so they depend on what else in the
 * process holds a use.
 */
#include "media/buffers/audio_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/environment/environment.h"
#include "media/buffers/audio_buffer_pool.h"
#include "media/buffers/audio_buffer_ptr.h"
#include "media/impl/library_init_term.h"
#include "support/media_test_support.h"

namespace media {
namespace {

using T = AudioCodecType;

TEST(AudioBufferTest, PcmBufferFromFramesAndBytes) {
  const AudioFormatPtr format = MakeAudioFormat(T::PCM16Fixed, 48000, 2);
  const AudioBufferPtr buffer(format, uint64_t{480});
  ASSERT_TRUE(buffer);
  EXPECT_EQ(buffer->GetFormat(), format);  // shared, not copied
  // 480 frames of 2 channels at 2 bytes a sample make 480 * 4 = 1920 bytes.
  EXPECT_EQ(buffer->GetDataSize(), 1920u);
  EXPECT_EQ(buffer->GetNumFrames(), 480u);
  EXPECT_EQ(buffer->GetTimestamp(), 0);
  EXPECT_EQ(buffer->GetSampleCounter(), SampleCounter(480, 48000));
  // The end is the time stamp plus the frames, and the time stamp is still 0, so it equals the
  // sample counter here.
  EXPECT_EQ(buffer->GetEndTimestamp(), SampleCounter(480, 48000));
  EXPECT_TRUE(buffer->IsValid());
  EXPECT_TRUE(buffer->IsPcm());
  EXPECT_FALSE(buffer->IsCompressed());
  EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer->GetData()) % 32, 0u);

  EXPECT_TRUE(AudioBufferPtr(format, ByteCount{1920}));
  EXPECT_FALSE(AudioBufferPtr(format, ByteCount{1921}));  // not whole frames
  // A PCM format with no sample rate or no channels is refused even though the rest of it is well
  // formed.
  EXPECT_FALSE(AudioBufferPtr(MakeAudioFormat(T::PCM16Fixed, 0, 2), uint64_t{480}));
  EXPECT_FALSE(AudioBufferPtr(MakeAudioFormat(T::PCM16Fixed, 48000, 0)));
  EXPECT_FALSE(AudioBufferPtr(AudioFormatPtr()));
  EXPECT_FALSE(AudioBufferPtr(MakeAudioFormat(T::OPUS, 48000, 2), uint64_t{480}));  // frames need PCM

  // A format alone gives a usable buffer without memory: the data pointer is null, yet the sample
  // counter already carries the format's rate.
  const AudioBufferPtr empty(format);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->GetDataSize(), 0u);
  EXPECT_EQ(empty->GetData(), nullptr);
  EXPECT_EQ(empty->GetSampleCounter(), SampleCounter(0, 48000));
}

TEST(AudioBufferTest, CompressedBufferHoldsBytesAndNoFrames) {
  const AudioBufferPtr buffer(MakeAudioFormat(T::OPUS, 48000, 2), ByteCount{333});
  ASSERT_TRUE(buffer);
  EXPECT_EQ(buffer->GetDataSize(), 333u);
  EXPECT_EQ(buffer->GetNumFrames(), 0u);
  EXPECT_TRUE(buffer->IsCompressed());
  EXPECT_FALSE(buffer->IsPcm());
  // Without frames no end can be worked out, so the result is the default counter and not one at
  // 48000 Hz.
  EXPECT_EQ(buffer->GetEndTimestamp(), SampleCounter());
  EXPECT_FALSE(buffer->ResizeFrames(10));
  EXPECT_EQ(buffer->GetFrameSpan(0, 1).data(), nullptr);
  // The conversions refuse what is not PCM.
  float samples[4] = {};
  EXPECT_EQ(buffer->ReadFloat(samples, 2, false), 0u);
  EXPECT_EQ(buffer->WriteFloat(samples, 2, 2, false), 0u);
}

TEST(AudioBufferTest, ConstReferenceFormatIsCopied) {
  const AudioFormat format(T::PCM32Float, 16000, 1);
  // The caller's format lives on the stack and a buffer may outlive it, so each of these
  // constructors has to make a copy of its own.
  const AudioBufferPtr buffers[] = {
      AudioBufferPtr(format), AudioBufferPtr(format, uint64_t{4}), AudioBufferPtr(format, ByteCount{8})};
  for (const AudioBufferPtr& buffer : buffers) {
    ASSERT_TRUE(buffer);
    EXPECT_NE(buffer->GetFormat().get(), &format);
    EXPECT_EQ(*buffer->GetFormat(), format);
  }
  EXPECT_EQ(buffers[1]->GetNumFrames(), 4u);
  // 8 bytes of mono 32-bit float are 8 / 4 = 2 frames.
  EXPECT_EQ(buffers[2]->GetNumFrames(), 2u);
  float memory[6] = {1, 2, 3, 4, 5, 6};
  // A data size of 0 for external memory means that all of it is data: 24 bytes at 4 bytes a frame
  // give the 6 frames below.
  const AudioBufferPtr view(format, memory, sizeof memory, 0);
  ASSERT_TRUE(view);
  EXPECT_NE(view->GetFormat().get(), &format);
  EXPECT_EQ(view->GetNumFrames(), 6u);
}

TEST(AudioBufferTest, ExternalViews) {
  const AudioFormatPtr mono = MakeAudioFormat(T::PCM32Float, 48000, 1);
  std::vector<float> samples(100, 0.25f);
  // The view points into the vector and copies nothing, so the vector must outlive it and must not
  // reallocate meanwhile.
  const AudioBufferPtr view = AudioBufferPtr::FromFloat(mono, samples.data(), 100, 0);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->GetData(), reinterpret_cast<uint8_t*>(samples.data()));
  EXPECT_EQ(view->GetNumFrames(), 100u);
  // External memory cannot grow, so a resize past its 100 frames is refused and the old size
  // stays; shrinking within it works.
  EXPECT_FALSE(view->ResizeFrames(101));
  EXPECT_EQ(view->GetNumFrames(), 100u);
  EXPECT_TRUE(view->ResizeFrames(50));
  EXPECT_EQ(view->GetNumFrames(), 50u);

  // With both counts given, the first is the room and the second the data in it: 40 of 100 frames
  // are filled.
  EXPECT_EQ(AudioBufferPtr::FromFloat(mono, samples.data(), 100, 40)->GetNumFrames(), 40u);
  // A capacity of 0 is taken from the data size instead: 40 frames * 4 bytes = 160 bytes. With
  // both at 0 there is nothing to go by, and the view is refused.
  EXPECT_EQ(AudioBufferPtr::FromFloat(mono, samples.data(), 0, 40)->GetCapacity(), 160u);
  EXPECT_FALSE(AudioBufferPtr::FromFloat(mono, samples.data(), 0, 0));
  EXPECT_FALSE(AudioBufferPtr::FromFloat(mono, samples.data(), 10, 11));  // data beyond the view
  EXPECT_FALSE(AudioBufferPtr::FromFloat(mono, nullptr, 10, 10));
  EXPECT_FALSE(AudioBufferPtr(mono, samples.data(), 16, false, 10, 10));  // sample type differs
  EXPECT_FALSE(AudioBufferPtr::FromFloat(MakeAudioFormat(T::OPUS, 48000, 1), samples.data(), 10, 10));

  const AudioFormatPtr stereo16 = MakeAudioFormat(T::PCM16Fixed, 8000, 2);
  // This constructor counts in bytes: the vector's 100 floats are 400 bytes, which hold 100 frames
  // of 4 bytes.
  EXPECT_EQ(AudioBufferPtr(stereo16, samples.data(), 400, 0)->GetNumFrames(), 100u);
  EXPECT_EQ(AudioBufferPtr(stereo16, samples.data(), 400, 8)->GetNumFrames(), 2u);
  EXPECT_FALSE(AudioBufferPtr(stereo16, samples.data(), 402, 0));  // capacity of whole frames
  EXPECT_FALSE(AudioBufferPtr(stereo16, samples.data(), 8, 12));
  // Compressed bytes need no whole frames.
  EXPECT_EQ(AudioBufferPtr(MakeAudioFormat(T::G726, 8000, 1), samples.data(), 7, 5)->GetDataSize(), 5u);
}

TEST(AudioBufferTest, PlanarResizeKeepsPlanes) {
  const AudioBufferPtr buffer(MakeAudioFormat(T::PCM16FixedP, 48000, 2), uint64_t{4});
  ASSERT_TRUE(buffer);
  // The first four values are channel 0 and the next four channel 1, so channel 1 starts at byte 8
  // while the buffer has 4 frames.
  const int16_t planes[8] = {10, 11, 12, 13, 20, 21, 22, 23};
  std::memcpy(buffer->GetData(), planes, sizeof planes);

  // Each plane is now 2 samples long, so channel 1 has to move from byte 8 to byte 4; merely
  // cutting the size would leave 12 and 13 there.
  ASSERT_TRUE(buffer->ResizeFrames(2));
  int16_t shrunk[4];
  std::memcpy(shrunk, buffer->GetData(), sizeof shrunk);
  EXPECT_EQ(shrunk[0], 10);
  EXPECT_EQ(shrunk[1], 11);
  EXPECT_EQ(shrunk[2], 20);  // channel 1 now at byte 4
  EXPECT_EQ(shrunk[3], 21);

  // Growing moves channel 1 back to byte 8, index 4. Indexes 2, 3, 6 and 7 are not checked,
  // because the new frames have no promised content.
  ASSERT_TRUE(buffer->ResizeFrames(4, true));
  int16_t grown[8];
  std::memcpy(grown, buffer->GetData(), sizeof grown);
  EXPECT_EQ(grown[0], 10);
  EXPECT_EQ(grown[1], 11);
  EXPECT_EQ(grown[4], 20);
  EXPECT_EQ(grown[5], 21);

  // Interleaved data keeps its leading bytes.
  const AudioBufferPtr interleaved(MakeAudioFormat(T::PCM16Fixed, 48000, 2), uint64_t{4});
  std::memcpy(interleaved->GetData(), planes, sizeof planes);
  // 6 bytes are one and a half frames: a resize in bytes accepts what the constructor refuses.
  // Only these 6 bytes are compared after growing, as the ones cut off need not come back.
  ASSERT_TRUE(interleaved->ResizeBytes(6, false));
  ASSERT_TRUE(interleaved->ResizeBytes(16, true));
  EXPECT_EQ(std::memcmp(interleaved->GetData(), planes, 6), 0);
}

TEST(AudioBufferTest, SetFormatAndFramePointers) {
  const AudioBufferPtr buffer(MakeAudioFormat(T::PCM32Float, 44100, 2), uint64_t{10});
  ASSERT_TRUE(buffer);
  // A frame is 2 * 4 = 8 bytes, so frame 9 starts at byte 72. It is the last of the 10, and asking
  // for frame 10 gives null.
  EXPECT_EQ(buffer->GetFramePointer(9), buffer->GetData() + 72);
  EXPECT_EQ(buffer->GetFramePointer(10), nullptr);

  // The span grows the data to hold it.
  const std::span<uint8_t> span = buffer->GetFrameSpan(8, 4);
  // 4 frames of 8 bytes are 32 bytes, starting at frame 8, byte 64. They end at frame 12, which
  // becomes the new frame count.
  EXPECT_EQ(span.size(), 32u);
  EXPECT_EQ(span.data(), buffer->GetData() + 64);
  EXPECT_EQ(buffer->GetNumFrames(), 12u);
  EXPECT_EQ(buffer->GetFrameSpan(0, 2).size(), 16u);
  EXPECT_EQ(buffer->GetNumFrames(), 12u);  // a larger buffer keeps its size
  EXPECT_TRUE(buffer->GetFrameSpan(UINT64_MAX, 2).empty());

  // A refused format clears the time stamp and data but keeps the old format.
  const AudioFormatPtr old = buffer->GetFormat();
  buffer->SetTimestamp(77);
  // The refusal still has side effects, so a caller must not expect the buffer's data to survive a
  // failed format change.
  EXPECT_FALSE(buffer->SetFormat(MakeAudioFormat(T::PCM32Float, 0, 2)));
  EXPECT_EQ(buffer->GetFormat(), old);
  EXPECT_EQ(buffer->GetTimestamp(), 0);
  EXPECT_EQ(buffer->GetDataSize(), 0u);
  EXPECT_FALSE(buffer->IsValid());
  EXPECT_FALSE(buffer->SetFormat(nullptr));

  // The buffer can be used again after the refusals: 5 frames * 3 channels * 3 bytes = 45 bytes.
  EXPECT_TRUE(buffer->SetFormatAndFrames(MakeAudioFormat(T::PCM24FixedP, 8000, 3), 5));
  EXPECT_EQ(buffer->GetDataSize(), 45u);
  EXPECT_EQ(buffer->GetFramePointer(0), nullptr);  // planar
  EXPECT_EQ(buffer->GetSampleFreq(), 8000u);
  EXPECT_EQ(buffer->GetNumChans(), 3u);
  EXPECT_EQ(buffer->GetCodecType(), T::PCM24FixedP);
}

TEST(AudioBufferTest, TimeStamps) {
  const AudioBufferPtr buffer(MakeAudioFormat(T::PCM16Fixed, 48000, 1), uint64_t{480});
  buffer->SetTimestamp(960);
  // The time stamp counts samples at the format's rate: 960 / 48000 = 0.02 s. The end is 960 + 480
  // = 1440.
  EXPECT_DOUBLE_EQ(buffer->GetTimestampSeconds(), 0.02);
  EXPECT_EQ(buffer->GetEndTimestamp(), SampleCounter(1440, 48000));
  buffer->AdvanceTimestamp(-60);
  EXPECT_EQ(buffer->GetTimestamp(), 900);
  EXPECT_TRUE(buffer->SetTimestampFromCounter(SampleCounter(-1, 44100)));
  // -1 at 44100 Hz is about -1.09 at 48000 Hz. The conversion rounds down and not towards zero, so
  // it gives -2.
  EXPECT_EQ(buffer->GetTimestamp(), -2);
  // A counter with rate 0 has no time that could be converted, so the call fails.
  EXPECT_FALSE(buffer->SetTimestampFromCounter(SampleCounter(5, 0)));
  EXPECT_TRUE(buffer->SetTimestampSeconds(1.5));
  EXPECT_EQ(buffer->GetTimestamp(), 72000);
}

TEST(AudioBufferTest, CopiesShareOneBufferCountedWhileAlive) {
  // The program's environment counts the buffers; it goes again at the end of the test, so that
  // its threads stop before the process exits.
  auto environmentUser = std::make_unique<EnvironmentUser>();
  ASSERT_NE(GetEnvironment(environmentUser.get()), nullptr);
  const int32_t usersBefore = impl::GetLibraryUserCount();
  const int32_t liveBefore = GetLiveAudioBufferCount();
  {
    AudioBufferPtr first(MakeAudioFormat(T::PCM16Fixed, 8000, 1), uint64_t{8});
    EXPECT_EQ(GetLiveAudioBufferCount(), liveBefore + 1);
    // The optional lets the test destroy the second handle at a chosen point by reset, instead of
    // at the end of the block.
    std::optional<AudioBufferPtr> copy(first);
    EXPECT_EQ(copy->get(), first.get());
    EXPECT_EQ(first.use_count(), 2);
    EXPECT_GT(impl::GetLibraryUserCount(), usersBefore + 1);  // each handle holds a use
    // Assigning an empty handle gives up one of the two references; the live count stays up until
    // the copy goes too.
    first = AudioBufferPtr();
    EXPECT_EQ(GetLiveAudioBufferCount(), liveBefore + 1);
    copy.reset();
    EXPECT_EQ(GetLiveAudioBufferCount(), liveBefore);
  }
  EXPECT_EQ(impl::GetLibraryUserCount(), usersBefore);

  // A buffer taken from the pool and handed to a handle is owned by it.
  {
    // The pool exists only while the library has a user, so this use must be there before the pool
    // is asked for.
    const impl::LibraryInitTerm use;
    AudioBufferPtr owned(GetAudioBufferPool()->Get());
    ASSERT_TRUE(owned);
    EXPECT_EQ(GetLiveAudioBufferCount(), liveBefore + 1);
    // A buffer straight from the pool has no format yet, unlike one built through a handle's other
    // constructors.
    EXPECT_EQ(owned->GetFormat(), nullptr);
    EXPECT_EQ(owned->GetTimestamp(), 0);
  }
  EXPECT_EQ(GetLiveAudioBufferCount(), liveBefore);
  // The live count comes from the environment, so it is read before this.
  ReleaseEnvironment();
}

TEST(AudioBufferTest, PoolExistsOnlyWhileTheLibraryRuns) {
  // A use left over from elsewhere in the process would keep the pool alive and defeat the null
  // checks, so the test stops here if there is one.
  ASSERT_EQ(impl::GetLibraryUserCount(), 0);
  EXPECT_EQ(GetAudioBufferPool(), nullptr);
  {
    const impl::LibraryInitTerm use;
    EXPECT_NE(GetAudioBufferPool(), nullptr);
  }
  EXPECT_EQ(GetAudioBufferPool(), nullptr);
}

}  // namespace
}  // namespace media
