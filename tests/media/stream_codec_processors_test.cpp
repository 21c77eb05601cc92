// The stream decoder and encoder processors for MPEG audio.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "media/codecs/mpeg/mpeg_audio_codec_parameters.h"
#include "media/codecs/mpeg/mpeg_encoder.h"
#include "media/processors/audio_decoder_mpeg1.h"
#include "media/processors/audio_encoder_mpeg1.h"
#include "media/processors/processor_factories.h"
#include "support/media_test_support.h"
#include "support/scripted_source.h"
#include "support/tone_check.h"

namespace media {
namespace {

using T = AudioCodecType;

// `seconds` of the test tone as an MPEG stream of our own encoder.
std::string EncodeTone(uint16_t layer, uint32_t rate, int channels, int32_t kbps, double seconds) {
  MPEG::EncoderParams params;
  params.Defaults(layer);
  params.InSampleRate = rate;
  // Mode 3 goes with one channel and mode 1 with two.
  params.Mode = channels == 1 ? 3 : 1;
  params.BitRate = kbps;
  EXPECT_TRUE(params.Validate());
  auto encoder = MPEG::Encoder::Create(params);
  const std::vector<float> tone = test_support::MakeTone(size_t(seconds * rate), rate, channels);
  // The buffer is sized from the count of interleaved samples, channels included, while the encode
  // call below takes frames; hence the division there.
  std::vector<uint8_t> out(size_t(encoder->MaxOutputBytes(uint32_t(tone.size()))));
  int written = 0;
  encoder->EncodeInterleaved(tone.data(), int(tone.size() / size_t(channels)), out.data(), int(out.size()), written);
  // The bytes are copied out before Flush, which writes its own output from the start of the same
  // buffer.
  std::string stream(reinterpret_cast<const char*>(out.data()), size_t(written));
  encoder->Flush(out.data(), int(out.size()), written);
  return stream.append(reinterpret_cast<const char*>(out.data()), size_t(written));
}

class StreamCodecProcessorsTest : public MediaLibraryTest {
 protected:
  // The stream in compressed buffers of `piece` bytes, the first stamped `timestamp`.
  void Queue(const std::string& stream, T type, uint32_t rate, uint32_t channels, int64_t timestamp,
             size_t piece = 2000) {
    // Whatever an earlier decoder left unread goes away, so a test can queue the same stream again
    // for the next decoder.
    _source->buffers.clear();
    auto format = std::make_shared<AudioFormat>(type, rate, channels);
    // The cuts ignore MPEG frame borders: at 128 kbit/s and 48 kHz a Layer III frame takes 384
    // bytes, so a 2000-byte piece ends inside its sixth frame and the decoder has to join the
    // parts. The last piece may be shorter.
    for (size_t at = 0; at < stream.size(); at += piece) {
      const size_t size = std::min(piece, stream.size() - at);
      AudioBufferPtr buffer(format, ByteCount{size});
      std::memcpy(buffer->GetData(), stream.data() + at, size);
      // Later pieces carry 0, so the stamps that the tests expect can't come from them; they have
      // to be counted on from the first.
      buffer->SetTimestamp(at == 0 ? timestamp : 0);
      _source->buffers.push_back(MediaBuffer(buffer, _main));
    }
  }
  std::shared_ptr<IAudioStreamDecoder> Decoder(T wanted) {
    auto decoder = CreateAudioStreamDecoder(T::MP3);
    decoder->SetStreamDesc(_main, MediaType::Audio);
    // The output type is asked for before any data is pulled, because the first buffer fixes it.
    EXPECT_EQ(decoder->SetAudioOutputType(wanted, _main), wanted);
    decoder->Connect(_source);
    return decoder;
  }

  const MediaStreamDescPtr _main = std::make_shared<MediaStreamDesc>(L"main");
  const std::shared_ptr<ScriptedSource> _source = std::make_shared<ScriptedSource>();
};

TEST(StreamCodecTypeChoiceTest, DecodeAndEncodeTypes) {
  const AudioCodecType decodeList[] = {T::PCM64Float, T::PCM32Float, T::PCM32Fixed, T::PCM16Fixed, T::Undefined};
  // A type in the list is taken as it is. 24-bit goes up to 32-bit fixed and 8-bit to 16-bit, so
  // no bits are lost, while the planar type gets 64-bit floats, although interleaved 16-bit is in
  // the list.
  const std::pair<T, T> decodeCases[] = {{T::PCM16Fixed, T::PCM16Fixed}, {T::PCM24Fixed, T::PCM32Fixed},
                                         {T::PCM8FixedU, T::PCM16Fixed}, {T::PCM16FixedP, T::PCM64Float},
                                         {T::PCM32Float, T::PCM32Float}};
  for (const auto& [wanted, chosen] : decodeCases) {
    EXPECT_EQ(AudioDecoderBase::ChooseDecodeType(decodeList, wanted), chosen) << ToInt(wanted);
  }
  const AudioCodecType encodeList[] = {T::PCM64Float, T::PCM16Fixed, T::Undefined};
  // With 16-bit as the one fixed type on offer, wider fixed input goes to 64-bit floats instead of
  // losing its low bits. Undefined input gets the 64-bit floats too.
  const std::pair<T, T> encodeCases[] = {{T::PCM16Fixed, T::PCM16Fixed}, {T::PCM8FixedU, T::PCM16Fixed},
                                         {T::PCM24Fixed, T::PCM64Float}, {T::PCM32Fixed, T::PCM64Float},
                                         {T::PCM32Float, T::PCM64Float}, {T::PCM64Float, T::PCM64Float},
                                         {T::Undefined, T::PCM64Float}};
  for (const auto& [input, chosen] : encodeCases) {
    EXPECT_EQ(AudioEncoderBase::ChooseEncodeType(encodeList, input), chosen) << ToInt(input);
  }
}

TEST_F(StreamCodecProcessorsTest, DecoderHandsOnBuffersOfFixedLength) {
  Queue(EncodeTone(3, 48000, 2, 128, 1.0), T::MP3, 48000, 2, 96000);
  auto decoder = Decoder(T::PCM16Fixed);
  MediaBuffer buffer;
  for (int64_t i = 0; i < 3; ++i) {
    decoder->GetMediaData(buffer);
    ASSERT_TRUE(buffer.Audio) << i;
    EXPECT_EQ(buffer.Audio->GetCodecType(), T::PCM16Fixed);
    // 4608 is four Layer III frames of 1152 samples.
    EXPECT_EQ(buffer.Audio->GetNumFrames(), 4608u);
    EXPECT_EQ(buffer.Audio->GetNumChans(), 2u);
    // Stamps count samples: 96000, 100608, 105216.
    EXPECT_EQ(buffer.Audio->GetTimestamp(), 96000 + 4608 * i);
    EXPECT_EQ(GetStreamName(buffer.Stream), L"main");
  }
  // The stream's first buffer fixed the formats: no other type until a reset.
  EXPECT_EQ(decoder->SetAudioOutputType(T::PCM32Float, _main), T::Undefined);
  // Undefined as the wanted type changes nothing and returns the type in force.
  EXPECT_EQ(decoder->SetAudioOutputType(T::Undefined, _main), T::PCM16Fixed);
  // A source that has nothing now: a partial buffer waits for more.
  int64_t end = 0;
  // Takes the remaining full buffers and keeps the end stamp of the last one, which is where the
  // partial buffer must start.
  for (decoder->GetMediaData(buffer); buffer.Audio; decoder->GetMediaData(buffer)) {
    end = buffer.Audio->GetEndTimestamp().Samples;
  }
  // An empty result without the end mark means "nothing now", so a caller may ask again later.
  EXPECT_FALSE(buffer.EndOfData);
  EXPECT_EQ(_source->buffers.size(), 0u);
  // At the end of the data it goes out, shorter, and the end mark follows it.
  MediaBuffer endOfData;
  endOfData.Stream = _main;
  endOfData.EndOfData = true;
  _source->buffers = {endOfData};
  decoder->GetMediaData(buffer);
  ASSERT_TRUE(buffer.Audio);
  EXPECT_EQ(buffer.Audio->GetTimestamp(), end);
  EXPECT_GT(buffer.Audio->GetNumFrames(), 0u);
  EXPECT_LT(buffer.Audio->GetNumFrames(), 4608u);
  EXPECT_EQ(buffer.Audio->GetCodecType(), T::PCM16Fixed);
  // The end mark comes in a call of its own, after the last audio, so a reader must go on until it
  // sees EndOfData.
  decoder->GetMediaData(buffer);
  EXPECT_TRUE(buffer.IsEmpty());
  EXPECT_TRUE(buffer.EndOfData);
  decoder->Reset();
  EXPECT_EQ(decoder->SetAudioOutputType(T::PCM32Float, _main), T::PCM32Float);
}

TEST_F(StreamCodecProcessorsTest, DecoderConvertsIntoTypesTheCodecDoesNotWrite) {
  const std::string stream = EncodeTone(3, 48000, 2, 128, 0.5);
  Queue(stream, T::MP3, 48000, 2, 0);
  MediaBuffer wide;
  // The decoder is a temporary that is gone after this statement; the buffer keeps the samples for
  // the comparison below.
  Decoder(T::PCM32Fixed)->GetMediaData(wide);
  Queue(stream, T::MP3, 48000, 2, 0);
  auto decoder = Decoder(T::PCM24Fixed);
  EXPECT_EQ(decoder->SetFramesPerBuffer(1000, _main), 1000u);
  // Zero leaves the length alone and returns the one in force.
  EXPECT_EQ(decoder->SetFramesPerBuffer(0, _main), 1000u);
  MediaBuffer narrow;
  decoder->GetMediaData(narrow);
  ASSERT_TRUE(wide.Audio && narrow.Audio);
  EXPECT_EQ(narrow.Audio->GetCodecType(), T::PCM24Fixed);
  EXPECT_EQ(narrow.Audio->GetNumFrames(), 1000u);
  const auto* bytes = narrow.Audio->GetData();
  const auto* words = reinterpret_cast<const int32_t*>(wide.Audio->GetData());
  // 1000 frames of two channels; the wide buffer is longer, and its first 2000 samples are the
  // ones compared.
  for (size_t i = 0; i < 2000; ++i) {
    // Puts the three little-endian bytes into the top of a 32-bit word. A wide sample 0x12345678
    // must come out as the bytes 56 34 12, which gives 0x12345600 here: the low byte is cut off,
    // not rounded.
    const int32_t value = int32_t(uint32_t(bytes[3 * i]) << 8 | uint32_t(bytes[3 * i + 1]) << 16 |
                                  uint32_t(bytes[3 * i + 2]) << 24);
    ASSERT_EQ(value, words[i] & ~0xFF) << i;
  }
  // A planar type is decoded as 64-bit floats and converted into planes.
  Queue(stream, T::MP3, 48000, 2, 0);
  MediaBuffer planar;
  Decoder(T::PCM16FixedP)->GetMediaData(planar);
  ASSERT_TRUE(planar.Audio);
  EXPECT_EQ(planar.Audio->GetCodecType(), T::PCM16FixedP);
  const auto* planes = reinterpret_cast<const int16_t*>(planar.Audio->GetData());
  // The second plane starts after the 4608 samples of the first, so this is frame 1000 of channel
  // 1. In the interleaved buffer that sample has index 2001, and its upper 16 bits are the
  // expected value.
  EXPECT_EQ(planes[4608 + 1000], int16_t(words[2 * 1000 + 1] >> 16));
}

TEST_F(StreamCodecProcessorsTest, EncoderSettingsAndStamps) {
  auto encoder = CreateAudioStreamEncoder(T::MP2);
  auto* mpeg = dynamic_cast<AudioEncoderMpeg1*>(encoder.get());
  ASSERT_NE(mpeg, nullptr);
  // On an encoder this type is that of the PCM samples coming in, here the 32-bit floats queued
  // below; the compressed format is set separately by SetOutputFormat.
  EXPECT_EQ(encoder->SetAudioOutputType(T::PCM32Float, _main), T::PCM32Float);
  auto mp2 = std::make_shared<AudioFormat>(T::MP2, 48000, 1);
  ASSERT_TRUE(encoder->SetOutputFormat(mp2));
  EXPECT_EQ(mpeg->GetEncoderParams()->Mode, 3);
  // The format came without parameters, so this rate is the encoder's own choice, as mode 3
  // follows from the single channel.
  EXPECT_EQ(mpeg->GetEncoderParams()->BitRate, 192);
  EXPECT_EQ(mpeg->GetSamplesPerFrame(), 1152u);
  // 32-bit floats are not encoded directly: as in the type choice test, they are widened to 64-bit
  // first.
  EXPECT_EQ(mpeg->GetEncodeType(), T::PCM64Float);
  encoder->Connect(_source);
  const std::vector<float> tone = test_support::MakeTone(48000, 48000, 1);
  // 4800 samples are 4 frames of 1152 and 192 over, so the encoder must carry a remainder from one
  // source buffer into the next.
  for (size_t at = 0; at < tone.size(); at += 4800) {
    AudioBufferPtr buffer(std::make_shared<AudioFormat>(T::PCM32Float, 48000, 1), uint64_t{4800});
    buffer->WriteFloat(tone.data() + at, 4800, 1, false);
    _source->buffers.push_back(MediaBuffer(buffer, _main));
  }
  MediaBuffer buffer;
  for (int64_t i = 0; i < 3; ++i) {
    encoder->GetMediaData(buffer);
    ASSERT_TRUE(buffer.Audio);
    EXPECT_EQ(buffer.Audio->GetCodecType(), T::MP2);
    EXPECT_EQ(buffer.Audio->GetTimestamp(), 1152 * i);
    // 1152 samples last 24 ms, and 192000 * 0.024 / 8 = 576 bytes.
    EXPECT_EQ(buffer.Audio->GetDataSize(), 576u);  // 192 kbit/s at 48 kHz
  }
  // Another stream, once its own is known, passes.
  encoder->SetStreamDesc(_main, MediaType::Audio);
  EXPECT_EQ(encoder->SetAudioOutputType(T::PCM16Fixed, std::make_shared<MediaStreamDesc>(L"x")), T::Undefined);
  EXPECT_EQ(encoder->SetFramesPerBuffer(100, _main), 0u);

  // Layer III at 22.05 kHz: 576 samples a frame; the parameters give the rate, mode and flags.
  auto parameters = std::make_shared<Mp3AudioCodecParameters>();
  // Layer III has no 60 kbit/s step at this sample rate: it lies between 56 and 64, and the check
  // below expects 64.
  parameters->BitRate = 60;
  parameters->Mode = kMpegModeDualChannel;
  parameters->Flags = kMpegFlagCopyright | kMpegFlagPrivate;
  auto layer3 = CreateAudioStreamEncoder(T::MP3);
  auto* mp3 = dynamic_cast<AudioEncoderMpeg1*>(layer3.get());
  EXPECT_EQ(layer3->SetAudioOutputType(T::PCM16Fixed, _main), T::PCM16Fixed);
  // Layer III takes no dual channel mode.
  EXPECT_FALSE(layer3->SetOutputFormat(std::make_shared<AudioFormat>(T::MP3, 22050, 2, parameters)));
  // The formats share this object by pointer, so the change must come before the next format is
  // handed over.
  parameters->Mode = kMpegModeStereo;
  ASSERT_TRUE(layer3->SetOutputFormat(std::make_shared<AudioFormat>(T::MP3, 22050, 2, parameters)));
  EXPECT_EQ(mp3->GetSamplesPerFrame(), 576u);
  EXPECT_EQ(mp3->GetEncoderParams()->BitRate, 64);
  EXPECT_EQ(mp3->GetEncoderParams()->Mode, 0);
  // The constant bit rate flag was not asked for; the encoder adds it to the two that were.
  EXPECT_EQ(mp3->GetEncoderParams()->Flags, MPEG::kFlagCopyright | MPEG::kFlagPrivate | MPEG::kFlagCbr);
  EXPECT_EQ(mp3->GetEncodeType(), T::PCM16Fixed);

  // A rate the encoders do not take leaves it without output.
  EXPECT_FALSE(layer3->SetOutputFormat(std::make_shared<AudioFormat>(T::MP3, 96000, 2)));
  // The refused format also clears the 22.05 kHz one accepted before, so a failed call does not
  // leave the old setting working.
  EXPECT_FALSE(layer3->GetOutputFormat());
  layer3->Connect(_source);
  layer3->GetMediaData(buffer);
  EXPECT_TRUE(buffer.IsEmpty());
}

}  // namespace
}  // namespace media
