/*
 * Checks which encoder and decoder classes the two Create() factories return for a codec type, and
 * what a caller may rely on before any audio flows. Types without a codec give null, while the
 * working codecs offer lists of sample types that callers walk up to an end marker. The MPEG types
 * sit in between: they yield objects that accept every set-up call made here but produce no data.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "media/buffers/audio_buffer.h"
#include "media/codecs/audio_stream_decoder_sync.h"
#include "media/codecs/audio_stream_encoder_sync.h"
#include "media/codecs/audio_sync_mpeg1.h"
#include "media/codecs/compressed_pcm/audio_decoder_sync_compressed_pcm.h"
#include "media/codecs/g726/audio_encoder_sync_g726.h"
#include "media/codecs/opus/audio_decoder_sync_opus.h"
#include "media/memory/aligned_memory_buffer.h"
#include "support/media_test_support.h"

namespace media {
namespace {

using AudioStreamCodecFactoryTest = MediaLibraryTest;

TEST_F(AudioStreamCodecFactoryTest, CodecsByType) {
  for (const AudioCodecType type : {AudioCodecType::Undefined, AudioCodecType::PCM16Fixed, AudioCodecType::PCM32Float,
                                    AudioCodecType::AAC, AudioCodecType::AC3, AudioCodecType::AC_OTHER,
                                    static_cast<AudioCodecType>(31)}) {
    EXPECT_EQ(IAudioStreamEncoderSync::Create(type), nullptr) << ToInt(type);
    EXPECT_EQ(IAudioStreamDecoderSync::Create(type), nullptr) << ToInt(type);
  }
  const auto opus = IAudioStreamDecoderSync::Create(AudioCodecType::OPUS);
  EXPECT_NE(dynamic_cast<AudioDecoderSyncOpus*>(opus.get()), nullptr);
  // The result is the object itself, so this raw pointer is valid only while `opus` owns it.
  EXPECT_EQ(opus->GetDecoderSync(), opus.get());
  const auto pcm = IAudioStreamDecoderSync::Create(AudioCodecType::CompressedPCM);
  EXPECT_NE(dynamic_cast<AudioDecoderSyncCompressedPcm*>(pcm.get()), nullptr);
  const auto g726 = IAudioStreamEncoderSync::Create(AudioCodecType::G726);
  EXPECT_NE(dynamic_cast<AudioEncoderSyncG726*>(g726.get()), nullptr);
  EXPECT_EQ(g726->GetEncoderSync(), g726.get());
  // The callback is empty until someone sets it, so it has to be tested before being called.
  EXPECT_FALSE(g726->OnEncodedFrame);

  // The supported-type lists end with Undefined.
  for (const AudioCodecType type : {AudioCodecType::OPUS, AudioCodecType::CompressedPCM, AudioCodecType::G726}) {
    // The codec is a temporary that is gone after this statement, so the list must outlive the
    // object that returned it.
    const AudioCodecType* inputs = IAudioStreamEncoderSync::Create(type)->GetSupportedInputTypes();
    const AudioCodecType* outputs = IAudioStreamDecoderSync::Create(type)->GetSupportedOutputTypes();
    ASSERT_NE(inputs, nullptr);
    ASSERT_NE(outputs, nullptr);
    EXPECT_EQ(inputs[0], AudioCodecType::PCM32Float);
    // The count relies on the end marker alone, which is why a null list has to stop the test
    // beforehand.
    size_t count = 0;
    while (outputs[count] != AudioCodecType::Undefined) ++count;
    EXPECT_GE(count, 2u) << ToInt(type);
  }
}

TEST_F(AudioStreamCodecFactoryTest, MpegPlaceholdersCarryNoCodec) {
  for (const AudioCodecType type : {AudioCodecType::MP2, AudioCodecType::MP3}) {
    const auto encoder = IAudioStreamEncoderSync::Create(type);
    const auto decoder = IAudioStreamDecoderSync::Create(type);
    ASSERT_NE(dynamic_cast<AudioEncoderSyncMpeg1*>(encoder.get()), nullptr);
    ASSERT_NE(dynamic_cast<AudioDecoderSyncMpeg1*>(decoder.get()), nullptr);
    // Even a default format with no codec type set is accepted.
    EXPECT_TRUE(encoder->Init(AudioFormat()));
    EXPECT_TRUE(decoder->Init(AudioFormat()));
    AudioBufferPtr input(AudioFormat(AudioCodecType::PCM16Fixed, 48000, 2), uint64_t{1152});
    const auto packet = std::make_shared<AlignedMemoryBuffer>();
    EXPECT_TRUE(encoder->Prepare(packet, *input, 0));
    // Init and Prepare report success, yet nothing is encoded: a caller has to go by the returned
    // size, not by the earlier true.
    EXPECT_EQ(encoder->Encode(packet, *input, 0), 0u);
    EXPECT_FALSE(encoder->GetFrameSamples().has_value());
    EXPECT_EQ(encoder->GetBitrate(), -1);
    // Null here, not a list holding only the end marker, so code that walks the list must check
    // the pointer first.
    EXPECT_EQ(encoder->GetSupportedInputTypes(), nullptr);
    EXPECT_EQ(decoder->Decode(packet, *input, 0), 0u);
    // A null packet of length 0 is a valid question and counts as no samples.
    EXPECT_EQ(decoder->GetPacketSamples(nullptr, 0), 0u);
  }
}

}  // namespace
}  // namespace media
