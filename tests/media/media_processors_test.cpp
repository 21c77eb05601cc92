// The processor framework's shared rules, the pre-rollers and the copy-convert processor.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "media/interfaces/preroll_processors.h"
#include "media/processors/processor_factories.h"
#include "support/media_test_support.h"
#include "support/scripted_source.h"

namespace media {
namespace {

using T = AudioCodecType;

// Each test scripts the buffers that _source hands out, connects a processor to it and pulls with
// GetMediaData. One pull on the processor can take several from the source. Sample values and time
// stamps are chosen so that a result tells which input frames it holds.
class MediaProcessorsTest : public MediaLibraryTest {
 protected:
  // Mono PCM32Float frames 0, 1, 2 ... at the time stamp.
  static MediaBuffer Audio(const MediaStreamDescPtr& stream, int64_t timestamp, uint64_t frames, uint32_t channels = 1,
                           T type = T::PCM32Float) {
    // Sample i, counted across the channels, is i / 65536. A float holds that exactly, so tests
    // can compare cut or planar audio with EXPECT_EQ. In stereo, frame 2 holds 4 / 65536 and 5 /
    // 65536. WriteFloat is given interleaved samples even where the type is planar.
    AudioBufferPtr audio(std::make_shared<AudioFormat>(type, 48000, channels), frames);
    std::vector<float> samples(frames * channels);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = float(i) / 65536.0f;
    audio->WriteFloat(samples.data(), frames, channels, false);
    audio->SetTimestamp(timestamp);
    return MediaBuffer(audio, stream);
  }
  static MediaBuffer Video(const MediaStreamDescPtr& stream, int64_t frame) {
    MediaBuffer buffer;
    // The time stamp counts units of 1/25 s, so frame 5 lies at 0.2 s. The tests tell pictures
    // apart by this stamp alone.
    buffer.Video = CreateVideoBuffer(std::make_shared<VideoFormat>(VideoCodecType::H264AVC, TimeBase{1, 25}, 8, 8), 1);
    buffer.Video->SetTimestamp({frame, {1, 25}});
    buffer.Stream = stream;
    return buffer;
  }
  static std::shared_ptr<IMediaProcessor> Connected(std::shared_ptr<IMediaProcessor> processor,
                                                    const std::shared_ptr<ScriptedSource>& source) {
    processor->Connect(source);
    return processor;
  }

  const MediaStreamDescPtr _main = std::make_shared<MediaStreamDesc>(L"main");
  // A second stream, to show what a processor does with buffers of a stream it has not adopted.
  const MediaStreamDescPtr _other = std::make_shared<MediaStreamDesc>(L"other");
  const std::shared_ptr<ScriptedSource> _source = std::make_shared<ScriptedSource>();
};

TEST_F(MediaProcessorsTest, SharedRules) {
  // The checks after the loop pick processors by index, so a new entry belongs at the end. 0 and 1
  // are the pre-rollers, 2 the converter, 3 the resampler, 4 the mixer, 5 the decoder and 6 the
  // encoder.
  const std::vector<std::shared_ptr<IMediaProcessor>> processors = {
      CreateAudioPcmPreroller(), CreateVideoPreroller(), CreateCopyConvertMediaProcessor(),
      CreateAudioStreamResampler(), CreateAudioStreamChannelMixer(1), CreateAudioStreamDecoder(T::MP3),
      CreateAudioStreamEncoder(T::MP2)};
  for (const auto& processor : processors) {
    // The buffer starts out filled, so finding it empty afterwards proves that a processor without
    // a source clears what it was given rather than leaving old audio in it.
    MediaBuffer buffer = Audio(_main, 0, 4);
    processor->GetMediaData(buffer);
    EXPECT_TRUE(buffer.IsEmpty());  // no source
    EXPECT_EQ(processor->SetVideoOutputType(VideoCodecType::H264AVC, _main), VideoCodecType::Undefined);
    EXPECT_EQ(processor->AsMediaFile(), nullptr);
    EXPECT_EQ(processor->AsMediaSource()->AsMediaConnPoint()->AsMediaProcessor(), processor.get());
  }
  // With no source connected the request is answered with 0. AudioPrerollCutsToTheSample gets its
  // 77 back once there is a source.
  EXPECT_EQ(processors[0]->SetFramesPerBuffer(100, _main), 0u);
  EXPECT_EQ(processors[2]->SetFramesPerBuffer(100, _main), 0u);
  EXPECT_EQ(processors[0]->AsVideoPrerollProcessor(), nullptr);
  EXPECT_NE(processors[1]->AsVideoPrerollProcessor(), nullptr);
  EXPECT_NE(processors[3]->AsAudioStreamResampler(), nullptr);
  EXPECT_NE(processors[4]->AsAudioStreamChannelMixer(), nullptr);
  EXPECT_NE(processors[6]->AsAudioStreamEncoder(), nullptr);
  // A decoder's views lead to one object, which answers the decoder query.
  IMediaSource* source = processors[5].get();
  IMediaConnPoint* connPoint = processors[5].get();
  EXPECT_EQ(source->AsMediaConnPoint(), connPoint);
  EXPECT_EQ(connPoint->AsMediaSource(), source);
  EXPECT_NE(connPoint->AsMediaSource()->AsAudioStreamDecoder(), nullptr);

  // For a codec or channel count they do not serve, the factories return an empty pointer and do
  // not throw, so callers must test the result.
  EXPECT_FALSE(CreateAudioStreamDecoder(T::OPUS));
  EXPECT_FALSE(CreateAudioStreamEncoder(T::G726));
  EXPECT_FALSE(CreateAudioStreamChannelMixer(2));
}

TEST_F(MediaProcessorsTest, FirstStreamIsAdoptedAndOthersPass) {
  auto convert = Connected(CreateCopyConvertMediaProcessor(), _source);
  convert->SetStreamDesc(_main, MediaType::Video);  // not its kind: ignored
  // T::Undefined as the wanted type only asks for the current one. No buffer has arrived yet, so
  // there is no stream and no type to report; the same question further down answers PCM32Float.
  EXPECT_EQ(convert->SetAudioOutputType(T::Undefined, _main), T::Undefined);
  const MediaBuffer other = Audio(_other, 0, 4);
  const MediaBuffer noStream = Audio(nullptr, 0, 4);
  // The foreign buffers stand between two of "main", so the last one shows that passing them on
  // did not change the adopted stream.
  _source->buffers = {Audio(_main, 0, 4), other, noStream, Audio(_main, 4, 4)};
  MediaBuffer buffer;
  convert->GetMediaData(buffer);
  EXPECT_EQ(GetStreamName(buffer.Stream), L"main");  // adopted
  convert->GetMediaData(buffer);
  EXPECT_EQ(buffer.Audio, other.Audio);  // passed unchanged
  convert->GetMediaData(buffer);
  EXPECT_EQ(buffer.Audio, noStream.Audio);
  convert->GetMediaData(buffer);
  EXPECT_EQ(buffer.Audio->GetTimestamp(), 4);
  EXPECT_EQ(convert->SetAudioOutputType(T::Undefined, _main), T::PCM32Float);
  EXPECT_EQ(convert->SetAudioOutputType(T::PCM16Fixed, _other), T::Undefined);
  convert->GetMediaData(buffer);
  EXPECT_TRUE(buffer.IsEmpty());  // the end passes too
}

TEST_F(MediaProcessorsTest, AudioPrerollCutsToTheSample) {
  auto preroller = CreateAudioPcmPreroller();
  preroller->Connect(_source);
  _source->buffers = {Audio(_main, 0, 480), Audio(_main, 480, 480), Audio(_main, 960, 480)};
  // The position is in samples. The buffers covering 0 to 479 and 480 to 959 end before 1000 and
  // are dropped; the third starts at 960, so it loses 1000 - 960 = 40 frames and keeps 440. All of
  // this happens within one GetMediaData call, hence 3 pulls.
  preroller->SetPrerollPosition(1000);
  MediaBuffer buffer;
  preroller->GetMediaData(buffer);
  ASSERT_TRUE(buffer.Audio);
  EXPECT_EQ(buffer.Audio->GetTimestamp(), 1000);
  EXPECT_EQ(buffer.Audio->GetNumFrames(), 440u);
  float first = 0;
  // ReadChannelsAt takes one pointer per channel. The temporary vector holding the single pointer
  // lives until the call has returned.
  buffer.Audio->ReadChannelsAt(std::vector<void*>{&first}.data(), 32, true, 0, 1, 0);
  EXPECT_EQ(first, 40 / 65536.0f);
  EXPECT_EQ(_source->pulls, 3);

  // A buffer ending at the position goes; one of 0 frames before it too; another stream's
  // buffer ends the dropping at once.
  const MediaBuffer other = Audio(_other, 0, 10);
  _source->buffers = {Audio(_main, 900, 0), Audio(_main, 500, 500), other, Audio(_main, 1000, 8)};
  preroller->SetPrerollPosition(1000);
  preroller->GetMediaData(buffer);
  EXPECT_EQ(buffer.Audio, other.Audio);
  preroller->GetMediaData(buffer);
  EXPECT_EQ(buffer.Audio->GetNumFrames(), 8u);

  // Reset disarms it.
  _source->buffers = {Audio(_main, 0, 4)};
  preroller->SetPrerollPosition(1000);
  // Still armed, the pre-roller would drop frames 0 to 3, which all lie before 1000. Getting all 4
  // shows that Reset took the position away but left the source connected.
  preroller->Reset();
  preroller->GetMediaData(buffer);
  EXPECT_EQ(buffer.Audio->GetNumFrames(), 4u);
  EXPECT_EQ(preroller->SetFramesPerBuffer(77, _main), 77u);
  EXPECT_EQ(preroller->SetAudioOutputType(T::PCM16Fixed, _main), T::PCM16Fixed);
}

TEST_F(MediaProcessorsTest, PlanarAudioPrerollKeepsEachPlane) {
  auto preroller = CreateAudioPcmPreroller();
  preroller->Connect(_source);
  _source->buffers = {Audio(_main, 0, 4, 2, T::PCM32FloatP)};
  // The position falls inside the buffer, so the cut has to move the start of each channel's plane
  // by 2 frames, not just the start of the whole data.
  preroller->SetPrerollPosition(2);
  MediaBuffer buffer;
  preroller->GetMediaData(buffer);
  ASSERT_EQ(buffer.Audio->GetNumFrames(), 2u);
  float left[2];
  float right[2];
  void* arrays[] = {left, right};
  ASSERT_EQ(buffer.Audio->ReadChannelsAt(arrays, 32, true, 0, 2, 0), 2u);
  // The interleaved source frames were (0, 1), (2, 3), (4, 5), (6, 7) / 65536 before they were
  // made planar: the pre-roller keeps frames 2 and 3 of both channels.
  EXPECT_EQ(left[0], 4 / 65536.0f);
  EXPECT_EQ(right[1], 7 / 65536.0f);
}

TEST_F(MediaProcessorsTest, VideoPrerollDropsWholePictures) {
  auto preroller = CreateVideoPreroller();
  preroller->Connect(_source);
  preroller->SetStreamDesc(_main, MediaType::Audio);  // not its kind
  _source->buffers = {Video(_other, 3), Video(_main, 4), Video(_main, 5), Video(_main, 6)};
  MediaBuffer buffer;
  preroller->GetMediaData(buffer);  // unarmed: passes, and adopts "other"
  EXPECT_EQ(buffer.Video->GetTimestamp().Value, 3);
  // The position applies to the adopted stream, "other" by now, so picture 4 of "main" passes
  // although it lies before 5.
  preroller->SetPrerollPosition(5);
  preroller->GetMediaData(buffer);
  EXPECT_EQ(buffer.Video->GetTimestamp().Value, 4);  // another stream: passes
  // Clear makes the pre-roller forget the adopted stream, so "main" can be set in its place; the
  // source is then connected again. Pictures 5 and 6 are still waiting there: 5 is dropped and 6,
  // exactly at the position, is delivered whole.
  preroller->Clear();
  preroller->Connect(_source);
  preroller->SetStreamDesc(_main, MediaType::Video);
  preroller->SetPrerollPosition(6);
  preroller->GetMediaData(buffer);
  EXPECT_EQ(buffer.Video->GetTimestamp().Value, 6);
}

TEST_F(MediaProcessorsTest, CopyConvertMakesTheTargetType) {
  auto convert = Connected(CreateCopyConvertMediaProcessor(), _source);
  convert->SetStreamDesc(_main, MediaType::Audio);
  // Only PCM can be a target here: MP3 is refused with Undefined, and a PCM type can still be set
  // afterwards.
  EXPECT_EQ(convert->SetAudioOutputType(T::MP3, _main), T::Undefined);
  EXPECT_EQ(convert->SetAudioOutputType(T::PCM16Fixed, _main), T::PCM16Fixed);
  MediaBuffer input = Audio(_main, 96000, 480, 2);
  std::vector<float> ones(960, 1.0f);
  // This write replaces the ramp that Audio made and does not append to it: the converted buffer
  // still has 480 frames.
  input.Audio->WriteFloat(ones.data(), 480, 2, false);
  input.Audio->SetTimestamp(96000);
  _source->buffers = {input, Audio(_main, 0, 8, 3), Audio(_main, 0, 8, 2, T::PCM24FixedP)};
  MediaBuffer buffer;
  convert->GetMediaData(buffer);
  ASSERT_TRUE(buffer.Audio);
  EXPECT_EQ(buffer.Audio->GetCodecType(), T::PCM16Fixed);
  EXPECT_EQ(buffer.Audio->GetNumFrames(), 480u);
  EXPECT_EQ(buffer.Audio->GetNumChans(), 2u);
  EXPECT_EQ(buffer.Audio->GetTimestamp(), 96000);
  // Index 959 is the last of 480 x 2 samples. Full scale 1.0 would be 32768, one more than 16 bits
  // can hold, so it is limited to 32767.
  EXPECT_EQ(reinterpret_cast<const int16_t*>(buffer.Audio->GetData())[959], 32767);
  EXPECT_NE(buffer.Audio, input.Audio);
  // A buffer of another channel count is converted as it is, not in the first one's layout.
  convert->GetMediaData(buffer);
  EXPECT_EQ(buffer.Audio->GetNumChans(), 3u);
  EXPECT_EQ(buffer.Audio->GetNumFrames(), 8u);
  // Index 23 is the last of 8 x 3 samples. 23 / 65536 x 32768 is 11.5, which comes down to 11.
  EXPECT_EQ(reinterpret_cast<const int16_t*>(buffer.Audio->GetData())[23], 11);  // 23 / 65536 at 16 bits
  // A planar target from interleaved input, and the other way round: every sample is written.
  convert->GetMediaData(buffer);
  EXPECT_EQ(buffer.Audio->GetCodecType(), T::PCM16Fixed);
  const auto* samples = reinterpret_cast<const int16_t*>(buffer.Audio->GetData());
  // Frame 7 held 14 / 65536 and 15 / 65536 (x 128 at 24 bits, / 256 more at 16).
  EXPECT_EQ(samples[14], 7);
  EXPECT_EQ(samples[15], 7);
  // The target can change in mid-stream without a Clear; the next buffer pulled is made in the new
  // type.
  EXPECT_EQ(convert->SetAudioOutputType(T::PCM32FloatP, _main), T::PCM32FloatP);
  _source->buffers = {Audio(_main, 5, 3, 2)};
  convert->GetMediaData(buffer);
  EXPECT_EQ(buffer.Audio->GetCodecType(), T::PCM32FloatP);
  float right[3];
  // A null pointer skips that channel, so only the right plane is read. Its frame 2 was
  // interleaved sample 2 x 2 + 1 = 5.
  void* arrays[] = {nullptr, right};
  ASSERT_EQ(buffer.Audio->ReadChannelsAt(arrays, 32, true, 0, 3, 0), 3u);
  EXPECT_EQ(right[2], 5 / 65536.0f);
  // Clear drops the source, and the type question answers Undefined again although PCM32FloatP had
  // been set.
  convert->Clear();
  EXPECT_EQ(convert->GetSource(), nullptr);
  EXPECT_EQ(convert->SetAudioOutputType(T::Undefined, _main), T::Undefined);
}

}  // namespace
}  // namespace media
