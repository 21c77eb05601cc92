/*
 * Carries float test signals through an encoder and a decoder and measures what comes back.
 * Samples go into a PCM buffer, are cut into slices for one encode call each, are gathered as
 * packets from the encoder's callback, and are then decoded end to end into one buffer and read
 * back as floats. The G.726 helpers chain these steps at 8 kHz mono. The measuring functions work
 * on plain sample vectors and know nothing of the codecs.
 */
#include "support/codec_drive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

#include "media/buffers/audio_buffer.h"
#include "media/codecs/g726/audio_decoder_sync_g726.h"
#include "media/codecs/g726/audio_encoder_sync_g726.h"
#include "media/codecs/g726/g726_audio_codec_parameters.h"
#include "media/memory/aligned_memory_buffer.h"

namespace test_support {

// The division rounds down, so an incomplete last frame is ignored: 7 samples at 2 channels give 3
// frames. The channel count must not be zero. A buffer that tests false is returned as it is, for
// the caller to check.
media::AudioBufferPtr MakePcmBuffer(media::AudioCodecType type, uint32_t rate, uint32_t channels,
                                    const std::vector<float>& interleaved) {
  const uint64_t frames = interleaved.size() / channels;
  media::AudioBufferPtr buffer(media::AudioFormat(type, rate, channels), frames);
  if (buffer && frames != 0) buffer->WriteFloat(interleaved.data(), frames, channels, false);
  return buffer;
}

std::vector<Packet> EncodeInSlices(media::IAudioStreamEncoderSync& encoder, media::AudioBuffer& input,
                                   uint64_t sliceFrames, uint64_t* encodedFrames) {
  std::vector<Packet> packets;
  // Calls without bytes or without samples leave no packet, so there can be fewer packets than
  // Encode calls.
  encoder.OnEncodedFrame = [&](const uint8_t* data, uint64_t bytes, int64_t samples) {
    if (bytes > 0 && samples > 0) packets.emplace_back(data, data + bytes);
  };
  const auto output = std::make_shared<media::AlignedMemoryBuffer>();
  uint64_t total = 0;
  const uint64_t frames = input.GetNumFrames();
  // The slice length must not be zero, or the position would never advance. With 400 frames and
  // slices of 160 the calls get 160, 160 and 80 frames.
  for (uint64_t pos = 0; pos < frames; pos += sliceFrames) {
    // The slice as the capture device would hand it over: a buffer of its own.
    const uint64_t count = std::min(sliceFrames, frames - pos);
    media::AudioBufferPtr slice(*input.GetFormat(), count);
    slice->CopyFrames(input, 0, pos, count);
    total += encoder.Encode(output, *slice, 0);
  }
  if (encodedFrames != nullptr) *encodedFrames = total;
  // The callback holds a reference to the local packet list, so it has to be detached before this
  // function ends.
  encoder.OnEncodedFrame = nullptr;
  return packets;
}

std::shared_ptr<media::AlignedMemoryBuffer> MakePacket(const Packet& bytes) {
  auto packet = std::make_shared<media::AlignedMemoryBuffer>();
  packet->PutDataToBuffer(0, bytes.data(), bytes.size());
  return packet;
}

media::AudioBufferPtr DecodeAll(media::IAudioStreamDecoderSync& decoder, const std::vector<Packet>& packets,
                                media::AudioCodecType outputType, uint32_t rate, uint32_t channels, uint64_t room) {
  // Room for everything at once: the buffer grows by exactly what is asked, so growing packet by
  // packet would copy it over and over.
  uint64_t total = room;
  for (const Packet& bytes : packets) total += decoder.GetPacketSamples(bytes.empty() ? nullptr : bytes.data(), bytes.size());
  media::AudioBufferPtr output(media::AudioFormat(outputType, rate, channels), total);
  output->ResizeFrames(0);
  uint64_t pos = 0;
  for (const Packet& bytes : packets) {
    // Opens the room behind the decoded data, then cuts the length back to what the decoder
    // reported, so unused room does not remain between packets. With room 960 and 480 frames
    // decoded at position 0, the length goes from 960 to 480.
    output->ResizeFrames(pos + room);
    const uint64_t decoded = decoder.Decode(bytes.empty() ? nullptr : MakePacket(bytes), *output, pos);
    pos += decoded;
    output->ResizeFrames(pos);
  }
  return output;
}

std::vector<float> ReadFloats(const media::AudioBuffer& buffer) {
  std::vector<float> samples(buffer.GetNumFrames() * buffer.GetNumChans());
  if (!samples.empty()) buffer.ReadFloat(samples.data(), buffer.GetNumChans(), false);
  return samples;
}

double TonePower(const std::vector<float>& samples, uint32_t channels, uint32_t channel, double frequency,
                 uint32_t rate, size_t start, size_t count) {
  // The recurrence needs only this one coefficient and the last two states, so no complex
  // arithmetic is used.
  const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / rate);
  double s1 = 0;
  double s2 = 0;
  for (size_t i = start; i < start + count; ++i) {
    const double s0 = samples[i * channels + channel] + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
  // A full-scale sine over whole periods gives a squared magnitude of (count / 2) squared; doubled
  // and divided by count squared that is 0.5. The count must not be zero.
  return 2 * power / (double(count) * double(count));
}

double SnrDb(const std::vector<float>& reference, const std::vector<float>& test, size_t skip) {
  double signal = 0;
  double noise = 0;
  for (size_t i = skip; i < std::min(reference.size(), test.size()); ++i) {
    signal += double(reference[i]) * reference[i];
    noise += (double(reference[i]) - test[i]) * (double(reference[i]) - test[i]);
  }
  // Without noise the ratio would be infinite, so 1000 stands for a perfect match.
  return noise > 0 ? 10 * std::log10(signal / noise) : 1000;
}

std::vector<float> SpeechLike(size_t samples) {
  // The fixed seed makes the noise repeatable from run to run.
  std::mt19937 rng(726);
  std::uniform_real_distribution<float> noise(-0.01f, 0.01f);
  std::vector<float> signal(samples);
  for (size_t i = 0; i < samples; ++i) {
    const double t = double(i) / 8000;
    signal[i] = float(0.3 * std::sin(2 * std::numbers::pi * 440 * t) + 0.2 * std::sin(2 * std::numbers::pi * 1230 * t)) +
                noise(rng);
  }
  return signal;
}

media::AudioFormat G726Format(int32_t bitrate, int32_t packing, uint32_t frameSamples) {
  auto parameters = std::make_shared<media::G726AudioCodecParameters>();
  parameters->Bitrate = bitrate;
  parameters->Packing = packing;
  parameters->FrameSizeSamples = frameSamples;
  return media::AudioFormat(media::AudioCodecType::G726, 8000, 1, parameters);
}

std::vector<Packet> EncodeG726(const media::AudioFormat& format, const std::vector<float>& signal,
                               media::AudioCodecType inputType) {
  media::AudioEncoderSyncG726 encoder;
  EXPECT_TRUE(encoder.Init(format));
  media::AudioBufferPtr input = MakePcmBuffer(inputType, 8000, 1, signal);
  uint64_t frames = 0;
  std::vector<Packet> packets = EncodeInSlices(encoder, *input, kG726Frame, &frames);
  EXPECT_EQ(frames, signal.size());
  return packets;
}

std::vector<float> DecodeG726(const media::AudioFormat& format, const std::vector<Packet>& packets,
                              media::AudioCodecType outputType) {
  media::AudioDecoderSyncG726 decoder;
  EXPECT_TRUE(decoder.Init(format));
  // Room 0 leaves it to the decoder to lengthen the output for its own frames.
  return ReadFloats(*DecodeAll(decoder, packets, outputType, 8000, 1, 0));
}

double ZeroCrossingFrequency(const std::vector<float>& samples, uint32_t channels, uint32_t channel, uint32_t rate,
                             size_t start, size_t count) {
  double first = -1;
  double last = -1;
  int crossings = 0;
  for (size_t i = start + 1; i < start + count; ++i) {
    const double a = samples[(i - 1) * channels + channel];
    const double b = samples[i * channels + channel];
    if (a < 0 && b >= 0) {
      // Places the crossing on the straight line between the two samples: -0.25 followed by 0.75
      // crosses a quarter of a frame after the first. The divisor cannot be zero, as a is below
      // zero and b is not.
      const double at = double(i - 1) + a / (a - b);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  // A number of crossings spans one period fewer: 5 crossings over 32 frames at 8000 Hz give 4 x
  // 8000 / 32 = 1000 Hz. Fewer than two crossings give 0.
  return crossings > 1 ? (crossings - 1) * double(rate) / (last - first) : 0;
}

}  // namespace test_support
