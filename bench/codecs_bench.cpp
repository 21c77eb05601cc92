// Codec speed. Opus: 60 s of stereo at 48 kHz, 20 ms frames at 64 kbit/s per channel, encoded
// and decoded through our encoder and decoder (one Encode and one Decode per frame, as the RTP
// graph calls them) beside the same loop on libopus directly with the same settings. Compressed
// PCM: 1 s of 8 channels of 32-bit float (half of them silent) encoded into 16-bit frames and
// decoded again, beside memcpy of the same float PCM. Bytes are bytes of float input.

#include <benchmark/benchmark.h>
#include <opus.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "media/buffers/audio_buffer.h"
#include "media/buffers/audio_buffer_ptr.h"
#include "media/codecs/compressed_pcm/audio_decoder_sync_compressed_pcm.h"
#include "media/codecs/compressed_pcm/audio_encoder_sync_compressed_pcm.h"
#include "media/codecs/compressed_pcm/compressed_pcm_audio_codec_parameters.h"
#include "media/codecs/opus/audio_decoder_sync_opus.h"
#include "media/codecs/opus/audio_encoder_sync_opus.h"
#include "media/codecs/opus/opus_audio_codec_parameters.h"
#include "media/memory/aligned_memory_buffer.h"

namespace {

// The Opus pair pushes the same 3000 frames through the wrapper classes and through libopus,
// decoding each packet right after it is encoded. The compressed PCM benchmarks time the two
// directions apart: encoding works on 10 ms slices, decoding on packets prepared before the timed
// loop. All five benchmarks build their input from Signal and count its size as the bytes
// processed, so the rates within a group compare directly.
constexpr uint32_t kRate = 48000;
constexpr int kOpusChannels = 2;
// 960 frames are 20 ms at 48 kHz, matching kOpusFrameSize20Ms in OpusParameters; the two must
// change together. With 50 frames a second, 3000 frames make 60 s.
constexpr int kOpusFrame = 960;
constexpr int kOpusFrames = 60 * 50;

const media::impl::LibraryInitTerm s_library;

// Music-like test signal: two tones per channel and a little noise.
std::vector<float> Signal(size_t frames, int channels) {
  // The fixed seed gives the same samples on every call, so the wrapper and libopus encode
  // identical input. The peak is at most 0.3 + 0.2 + 0.02 = 0.52, far from clipping.
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> noise(-0.02f, 0.02f);
  std::vector<float> samples(frames * channels);
  for (size_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      const double t = double(i) / kRate;
      samples[i * channels + c] = float(0.3 * std::sin(2 * std::numbers::pi * (440 + 110 * c) * t) +
                                        0.2 * std::sin(2 * std::numbers::pi * (1750 + 300 * c) * t)) +
                                  noise(rng);
    }
  }
  return samples;
}

std::shared_ptr<media::OpusAudioCodecParameters> OpusParameters() {
  auto parameters = std::make_shared<media::OpusAudioCodecParameters>();
  parameters->Application = media::kOpusApplicationAudio;
  parameters->FrameSize = media::kOpusFrameSize20Ms;
  // Bits per second for all channels together, 128000 here. BM_OpusDirect repeats these settings
  // by hand, so a change here needs the same change there.
  parameters->Bitrate = 64000 * kOpusChannels;
  parameters->VbrConstraint = true;
  return parameters;
}

void BM_OpusWrapper(benchmark::State& state) {
  const std::vector<float> signal = Signal(size_t(kOpusFrame) * kOpusFrames, kOpusChannels);
  const media::AudioFormat format(media::AudioCodecType::OPUS, kRate, kOpusChannels, OpusParameters());
  std::vector<media::AudioBufferPtr> frames;
  for (int f = 0; f < kOpusFrames; ++f) {
    // Frame f begins at float f * 960 * 2, so frame 10 begins at 19200. The buffers refer to
    // signal's memory, so signal has to outlive them.
    frames.push_back(media::AudioBufferPtr::FromFloat(
        std::make_shared<media::AudioFormat>(media::AudioCodecType::PCM32Float, kRate, kOpusChannels),
        const_cast<float*>(signal.data()) + size_t(f) * kOpusFrame * kOpusChannels, kOpusFrame, kOpusFrame));
  }
  const auto packet = std::make_shared<media::AlignedMemoryBuffer>();
  // 5760 frames are 120 ms at 48 kHz, the longest duration an Opus packet can hold.
  media::AudioBufferPtr output(media::AudioFormat(media::AudioCodecType::PCM32Float, kRate, kOpusChannels),
                               uint64_t{5760});
  uint64_t bytes = 0;
  for (auto _ : state) {
    // A fresh encoder and decoder per iteration give each pass the same starting state. Their
    // setup is inside the timed loop, as the create and destroy calls are in BM_OpusDirect.
    media::AudioEncoderSyncOpus encoder;
    media::AudioDecoderSyncOpus decoder;
    encoder.Init(format);
    decoder.Init(format);
    media::AudioDecoderSyncOpus* target = &decoder;
    // Decodes from the packet buffer handed to Encode instead of from the callback's data pointer.
    // The length is set back to 5760 so that each decode finds the full room, whatever the one
    // before left.
    encoder.OnEncodedFrame = [&](const uint8_t*, uint64_t count, int64_t) {
      bytes += count;
      output->ResizeFrames(5760);
      benchmark::DoNotOptimize(target->Decode(packet, *output, 0));
    };
    for (const media::AudioBufferPtr& frame : frames) encoder.Encode(packet, *frame, 0);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(signal.size() * sizeof(float)));
  // The average packet size; 128 kbit/s over 20 ms comes to 320 bytes.
  state.counters["packet_bytes"] = double(bytes) / double(state.iterations() * kOpusFrames);
}

void BM_OpusDirect(benchmark::State& state) {
  const std::vector<float> signal = Signal(size_t(kOpusFrame) * kOpusFrames, kOpusChannels);
  std::vector<unsigned char> packet(1472);
  std::vector<float> output(5760 * kOpusChannels);
  uint64_t bytes = 0;
  for (auto _ : state) {
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(kRate, kOpusChannels, OPUS_APPLICATION_AUDIO, &error);
    OpusDecoder* decoder = opus_decoder_create(kRate, kOpusChannels, &error);
    // The settings our encoder applies for these parameters, in its order.
    opus_encoder_ctl(encoder, OPUS_SET_INBAND_FEC(0));
    opus_encoder_ctl(encoder, OPUS_SET_PACKET_LOSS_PERC(0));
    opus_encoder_ctl(encoder, OPUS_SET_SIGNAL(OPUS_AUTO));
    opus_encoder_ctl(encoder, OPUS_SET_DTX(0));
    opus_encoder_ctl(encoder, OPUS_SET_COMPLEXITY(9));
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(64000 * kOpusChannels));
    opus_encoder_ctl(encoder, OPUS_SET_VBR(1));
    opus_encoder_ctl(encoder, OPUS_SET_VBR_CONSTRAINT(1));
    for (int f = 0; f < kOpusFrames; ++f) {
      // The return value is the packet's length in bytes, which the decoder needs since the vector
      // keeps its 1472 bytes throughout. The 5760 given to the decoder is room per channel, hence
      // the 5760 * 2 floats of output.
      const int count = opus_encode_float(encoder, signal.data() + size_t(f) * kOpusFrame * kOpusChannels, kOpusFrame,
                                          packet.data(), 1472);
      bytes += uint64_t(count);
      benchmark::DoNotOptimize(opus_decode_float(decoder, packet.data(), count, output.data(), 5760, 0));
    }
    opus_encoder_destroy(encoder);
    opus_decoder_destroy(decoder);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(signal.size() * sizeof(float)));
  state.counters["packet_bytes"] = double(bytes) / double(state.iterations() * kOpusFrames);
}

constexpr uint32_t kPcmChannels = 8;

// One second in which channels 0 to 3 carry the signal, 4 to 7 silence.
std::vector<float> PcmSignal() {
  std::vector<float> samples = Signal(kRate, kPcmChannels);
  for (size_t i = 0; i < kRate; ++i) {
    // Overwriting with exact zeros also removes the noise, which Signal adds to every channel.
    for (uint32_t c = 4; c < kPcmChannels; ++c) samples[i * kPcmChannels + c] = 0.0f;
  }
  return samples;
}

media::AudioBufferPtr PcmInput(const std::vector<float>& signal) {
  media::AudioBufferPtr input(media::AudioFormat(media::AudioCodecType::PCM32Float, kRate, kPcmChannels),
                              uint64_t{kRate});
  input->WriteFloat(signal.data(), kRate, kPcmChannels, false);
  return input;
}

media::AudioFormat PcmFormat() {
  auto parameters = std::make_shared<media::CompressedPcmAudioCodecParameters>();
  // 10 ms at 48 kHz is 480 frames, the slice length BM_CompressedPcmEncode hands over per call, so
  // its second splits into 100 whole slices.
  parameters->FrameLengthMs = 10;
  return media::AudioFormat(media::AudioCodecType::CompressedPCM, kRate, kPcmChannels, parameters);
}

void BM_CompressedPcmEncode(benchmark::State& state) {
  const std::vector<float> signal = PcmSignal();
  media::AudioBufferPtr input = PcmInput(signal);
  media::AudioEncoderSyncCompressedPcm encoder;
  encoder.Init(PcmFormat());
  const auto packet = std::make_shared<media::AlignedMemoryBuffer>();
  uint64_t bytes = 0;
  encoder.OnEncodedFrame = [&](const uint8_t*, uint64_t count, int64_t) { bytes += count; };
  for (auto _ : state) {
    for (uint64_t pos = 0; pos < kRate; pos += 480) {
      media::AudioBufferPtr frame = media::AudioBufferPtr::FromFloat(
          input->GetFormat(), reinterpret_cast<float*>(input->GetFramePointer(pos)), 480, 480);
      benchmark::DoNotOptimize(encoder.Encode(packet, *frame, 0));
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(signal.size() * sizeof(float)));
  // Relative to 16-bit PCM, which takes 48000 * 8 * 2 = 768000 bytes per iteration; 384000 encoded
  // bytes would give 0.5.
  state.counters["encoded_ratio"] = double(bytes) / double(state.iterations() * kRate * kPcmChannels * 2);
}

void BM_CompressedPcmDecode(benchmark::State& state) {
  const std::vector<float> signal = PcmSignal();
  media::AudioBufferPtr input = PcmInput(signal);
  media::AudioEncoderSyncCompressedPcm encoder;
  encoder.Init(PcmFormat());
  std::vector<std::shared_ptr<media::AlignedMemoryBuffer>> packets;
  // Each packet gets a buffer of its own, since all of them are kept and decoded again in every
  // iteration.
  encoder.OnEncodedFrame = [&](const uint8_t* data, uint64_t count, int64_t) {
    packets.push_back(std::make_shared<media::AlignedMemoryBuffer>());
    packets.back()->PutDataToBuffer(0, data, count);
  };
  // Encode gets the whole second at once here, outside the timed loop; the callback collects the
  // packets it yields.
  encoder.Encode(std::make_shared<media::AlignedMemoryBuffer>(), *input, 0);
  media::AudioDecoderSyncCompressedPcm decoder;
  decoder.Init(PcmFormat());
  media::AudioBufferPtr output(media::AudioFormat(media::AudioCodecType::PCM32Float, kRate, kPcmChannels),
                               uint64_t{kRate});
  for (auto _ : state) {
    uint64_t pos = 0;
    // Decode's result moves the position on, so the packets land one behind the other in output,
    // which has room for the full second.
    for (const auto& packet : packets) pos += decoder.Decode(packet, *output, pos);
    benchmark::DoNotOptimize(pos);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(signal.size() * sizeof(float)));
}

void BM_MemcpyPcm(benchmark::State& state) {
  const std::vector<float> signal = PcmSignal();
  std::vector<float> copy(signal.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), signal.data(), signal.size() * sizeof(float));
    benchmark::DoNotOptimize(copy.data());
    // Makes the compiler assume the copied bytes are read, so it cannot drop the memcpy as unused.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(signal.size() * sizeof(float)));
}

}  // namespace

BENCHMARK(BM_OpusWrapper)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpusDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompressedPcmEncode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompressedPcmDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyPcm)->Unit(benchmark::kMicrosecond);
