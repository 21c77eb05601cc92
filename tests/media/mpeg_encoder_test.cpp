#include "media/codecs/mpeg/mpeg_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "media/codecs/mpeg/mpeg_encoder_layer2.h"
#include "media/codecs/mpeg/mpeg_encoder_layer3.h"

namespace MPEG {
namespace {

EncoderParams EncoderParamsOf(uint16_t layer, uint32_t rate, uint16_t mode, int32_t bitRate) {
  EncoderParams p;
  p.Defaults(layer);
  p.Layer = layer;
  p.InSampleRate = rate;
  p.Mode = mode;
  p.BitRate = bitRate;
  return p;
}

TEST(EncoderParamsTest, Defaults) {
  EncoderParams p;
  p.Defaults(3);
  EXPECT_EQ(p.Layer, 3);
  EXPECT_EQ(p.Mode, 1);
  EXPECT_EQ(p.InSampleRate, 44100u);
  EXPECT_EQ(p.OutSampleRate, 0u);
  EXPECT_EQ(p.BitRate, 192);
  EXPECT_EQ(p.Flags, kFlagCrc | kFlagCbr);
  EXPECT_EQ(p.Quality, 3);
  EXPECT_EQ(p.VbrQuality, 4);
  EXPECT_EQ(p.Scale, 1.0);
  EncoderParams validated = p;
  EXPECT_TRUE(validated.Validate());
  EXPECT_EQ(validated.BitRate, p.BitRate);
  EXPECT_EQ(validated.Flags, p.Flags);

  p.Defaults(7);
  EXPECT_EQ(p.Layer, 2);
  EXPECT_EQ(p.Quality, 0);
  EXPECT_EQ(p.VbrQuality, 5);
}

TEST(EncoderParamsTest, ValidateSnapAndCreate) {
  const struct {
    const char* name;
    EncoderParams params;
    bool valid;
    int32_t bitRate;  // after Validate
    bool created;     // by Create of the validated (or, when invalid, the given) record
  } cases[] = {
      {"L3 100 at 44.1k", EncoderParamsOf(3, 44100, 1, 100), true, 112, true},
      {"L3 100 at 22.05k", EncoderParamsOf(3, 22050, 1, 100), true, 112, true},
      {"L3 500", EncoderParamsOf(3, 44100, 1, 500), true, 320, true},
      {"L3 0 gives 192", EncoderParamsOf(3, 48000, 3, 0), true, 192, true},
      {"L2 256 mono at 48k", EncoderParamsOf(2, 48000, 3, 256), false, 256, false},
      {"L2 256 mono at 22.05k", EncoderParamsOf(2, 22050, 3, 256), true, 160, true},
      {"L2 130 at 22.05k", EncoderParamsOf(2, 22050, 3, 130), true, 144, true},
      // The library knows the standard's rules too.
      {"L2 40 stereo at 48k", EncoderParamsOf(2, 48000, 0, 40), false, 48, false},
      {"L2 at 12k", EncoderParamsOf(2, 12000, 3, 64), true, 64, false},
      {"L2 at 16k", EncoderParamsOf(2, 16000, 3, 64), true, 64, true},
      {"L2 at 11.025k", EncoderParamsOf(2, 11025, 3, 64), true, 64, false},
      {"L2 at 44.1k stereo 192", EncoderParamsOf(2, 44100, 0, 192), true, 192, true},
      {"L2 at 7k", EncoderParamsOf(2, 7000, 3, 64), false, 64, false},
      {"layer 1", EncoderParamsOf(1, 44100, 0, 128), false, 128, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EncoderParams p = c.params;
    EXPECT_EQ(p.Validate(), c.valid);
    EXPECT_EQ(p.BitRate, c.bitRate);
    EXPECT_EQ(Encoder::Create(p) != nullptr, c.created);
  }

  // Refusals of their own.
  EncoderParams p = EncoderParamsOf(2, 48000, 0, 192);
  p.Flags |= kFlagVbr;
  EXPECT_FALSE(EncoderParams(p).Validate());
  p = EncoderParamsOf(3, 44100, 1, 128);
  p.Channels = 1;  // joint stereo of one channel
  EXPECT_FALSE(EncoderParams(p).Validate());
  p.Mode = 3;
  EXPECT_TRUE(EncoderParams(p).Validate());
  p.Channels = 3;
  EXPECT_FALSE(EncoderParams(p).Validate());
  p = EncoderParamsOf(3, 44100, 2, 128);  // dual channel is not for layer III
  EXPECT_FALSE(EncoderParams(p).Validate());
  p = EncoderParamsOf(3, 44100, 1, 128);
  p.Scale = 0;
  EXPECT_FALSE(EncoderParams(p).Validate());

  // No rate mode set: CBR. Layer II drops the layer III bits.
  p = EncoderParamsOf(2, 48000, 0, 192);
  p.Flags = kFlagStrictIso | kFlagVbrTag | kFlagOriginal;
  ASSERT_TRUE(p.Validate());
  EXPECT_EQ(p.Flags, kFlagOriginal | kFlagCbr);
  // VBR maximum snapped along with the minimum.
  p = EncoderParamsOf(3, 44100, 1, 100);
  p.Flags = kFlagVbr;
  p.MaxBitRate = 300;
  ASSERT_TRUE(p.Validate());
  EXPECT_EQ(p.BitRate, 112);
  EXPECT_EQ(p.MaxBitRate, 320);

  EXPECT_EQ(EncoderParamsOf(1, 44100, 0, 0).SnapBitRate(400), 416);
  EXPECT_EQ(EncoderParamsOf(1, 16000, 0, 0).SnapBitRate(400), 256);
  EXPECT_EQ(EncoderParamsOf(4, 44100, 0, 0).SnapBitRate(128), 0);
  EncoderParams resampled = EncoderParamsOf(3, 44100, 1, 0);
  resampled.OutSampleRate = 22050;  // the output rate chooses the table
  EXPECT_EQ(resampled.SnapBitRate(200), 160);
}

TEST(EncoderTest, AConfigurationTheLibraryRefusesFailsSetup) {
  // Not validated: layer II knows neither 100 kbit/s nor 384 kbit/s for one channel.
  EXPECT_EQ(Encoder::Create(EncoderParamsOf(2, 48000, 0, 100)), nullptr);
  EXPECT_EQ(Encoder::Create(EncoderParamsOf(2, 48000, 3, 384)), nullptr);
  implEncoderLayer2 refused(EncoderParamsOf(2, 48000, 3, 384));
  EXPECT_EQ(refused.Setup(), kStatusFailed);
  uint8_t out[4096];
  int written = -1;
  const int16_t silence[1152 * 2] = {};
  EXPECT_EQ(refused.EncodeInterleaved(silence, 1152, out, sizeof out, written), kStatusFailed);
  EXPECT_EQ(written, 0);

  // Set-up refusals before the library.
  EncoderParams p = EncoderParamsOf(3, 44100, 1, 128);
  p.MaxBitRate = 256;  // a maximum without VBR
  EXPECT_EQ(implEncoderLayer3(p).Setup(), kStatusFailed);
  p = EncoderParamsOf(2, 44100, 1, 128);
  p.OutSampleRate = 48000;  // layer II does not resample
  EXPECT_EQ(implEncoderLayer2(p).Setup(), kStatusFailed);
}

TEST(EncoderTest, OutputBounds) {
  auto mp3 = Encoder::Create(EncoderParamsOf(3, 44100, 1, 128));
  ASSERT_NE(mp3, nullptr);
  EXPECT_EQ(mp3->MaxOutputBytes(1152), 7617);
  EXPECT_EQ(mp3->MaxOutputBytes(0), 7200);

  EncoderParams abr = EncoderParamsOf(3, 22050, 1, 64);
  abr.Flags = kFlagAbr;
  EXPECT_EQ(implEncoderLayer3(abr).MaxOutputBytes(22050), 128 * 1000 / 8 + 7200);

  implEncoderLayer2 unset(EncoderParamsOf(2, 48000, 0, 192));
  EXPECT_EQ(unset.MaxOutputBytes(0), 10240);
  ASSERT_EQ(unset.Setup(), kStatusOk);
  // 576-byte frames at 192 kbit/s and 48 kHz.
  EXPECT_EQ(unset.MaxOutputBytes(0), 576 * 5);
  EXPECT_EQ(unset.MaxOutputBytes(1153), 576 * 6);
}

// A stereo tone with a different pitch on each side, at full scale 1.0 and as 16-bit samples.
struct Tone {
  std::vector<float> interleaved;
  std::vector<float> left, right;
};

Tone MakeTone(size_t frames, uint32_t rate) {
  Tone t;
  for (size_t i = 0; i < frames; ++i) {
    // Values that 16-bit samples hold exactly, so every entry sees the same signal.
    const float l = std::round(16000 * std::sin(2 * M_PI * 440 * double(i) / rate)) / 32768;
    const float r = std::round(9000 * std::sin(2 * M_PI * 1250 * double(i) / rate)) / 32768;
    t.interleaved.insert(t.interleaved.end(), {l, r});
    t.left.push_back(l);
    t.right.push_back(r);
  }
  return t;
}

template <typename T>
std::vector<T> Scaled(const std::vector<float>& samples, double scale) {
  std::vector<T> out;
  for (const float s : samples) out.push_back(static_cast<T>(std::lround(s * scale)));
  return out;
}

template <>
std::vector<double> Scaled<double>(const std::vector<float>& samples, double) {
  return std::vector<double>(samples.begin(), samples.end());
}

TEST(EncoderTest, EveryEntryEncodesTheSameSignal) {
  const Tone tone = MakeTone(12000, 48000);
  // The four sample types, interleaved and planar; each group's entries hand the library the
  // same values, so their streams must match byte for byte.
  const auto run = [&](uint16_t layer) {
    std::vector<std::string> streams;
    const auto encode = [&](auto&& entry) {
      auto encoder = Encoder::Create(EncoderParamsOf(layer, 48000, 0, 192));
      EXPECT_NE(encoder, nullptr);
      if (!encoder) return;
      std::string stream;
      std::vector<uint8_t> out(encoder->MaxOutputBytes(1000));
      for (size_t first = 0; first < tone.left.size(); first += 1000) {
        const int count = int(std::min<size_t>(1000, tone.left.size() - first));
        int written = -1;
        EXPECT_EQ(entry(*encoder, first, count, out.data(), int(out.size()), written), kStatusOk);
        stream.append(reinterpret_cast<const char*>(out.data()), size_t(written));
      }
      int written = 0;
      EXPECT_EQ(encoder->Flush(out.data(), int(out.size()), written), kStatusOk);
      stream.append(reinterpret_cast<const char*>(out.data()), size_t(written));
      streams.push_back(stream);
    };
    const auto slice = [&](const std::vector<float>& v, size_t first, int count, size_t ch) {
      return std::vector<float>(v.begin() + long(ch * first), v.begin() + long(ch * (first + count)));
    };
    const auto interleaved = [&](auto tag, double scale) {
      using T = decltype(tag);
      return [&, scale](Encoder& e, size_t first, int count, uint8_t* out, int cap, int& w) {
        const std::vector<T> s = Scaled<T>(slice(tone.interleaved, first, count, 2), scale);
        return e.EncodeInterleaved(s.data(), count, out, cap, w);
      };
    };
    const auto planar = [&](auto tag, double scale) {
      using T = decltype(tag);
      return [&, scale](Encoder& e, size_t first, int count, uint8_t* out, int cap, int& w) {
        const std::vector<T> l = Scaled<T>(slice(tone.left, first, count, 1), scale);
        const std::vector<T> r = Scaled<T>(slice(tone.right, first, count, 1), scale);
        return e.EncodePlanar(l.data(), r.data(), count, out, cap, w);
      };
    };
    encode(interleaved(int16_t(), 32768.0));
    encode(planar(int16_t(), 32768.0));
    encode(interleaved(int32_t(), 2147483648.0));
    encode(planar(int32_t(), 2147483648.0));
    encode([&](Encoder& e, size_t first, int count, uint8_t* out, int cap, int& w) {
      const std::vector<float> s = slice(tone.interleaved, first, count, 2);
      return e.EncodeInterleaved(s.data(), count, out, cap, w);
    });
    encode([&](Encoder& e, size_t first, int count, uint8_t* out, int cap, int& w) {
      const std::vector<float> l = slice(tone.left, first, count, 1);
      const std::vector<float> r = slice(tone.right, first, count, 1);
      return e.EncodePlanar(l.data(), r.data(), count, out, cap, w);
    });
    encode(interleaved(double(), 1.0));
    encode(planar(double(), 1.0));
    // The channels swapped: another stream.
    encode([&](Encoder& e, size_t first, int count, uint8_t* out, int cap, int& w) {
      const std::vector<float> l = slice(tone.left, first, count, 1);
      const std::vector<float> r = slice(tone.right, first, count, 1);
      return e.EncodePlanar(r.data(), l.data(), count, out, cap, w);
    });
    return streams;
  };

  // Layer II: every entry reaches the library as 16-bit or as 32-bit float samples at the same
  // scale. 10 whole frames and a flushed 11th of 576 bytes each.
  const std::vector<std::string> layer2 = run(2);
  ASSERT_EQ(layer2.size(), 9u);
  EXPECT_EQ(layer2[0].size(), 11u * 576);
  for (size_t i = 1; i < 8; ++i) EXPECT_EQ(layer2[i], layer2[0]) << "entry " << i;
  EXPECT_NE(layer2[8], layer2[0]);

  // Layer III: the integer entries share one scale, the float entries another.
  const std::vector<std::string> layer3 = run(3);
  ASSERT_EQ(layer3.size(), 9u);
  EXPECT_GT(layer3[0].size(), 10u * 576);
  for (size_t i = 1; i < 4; ++i) EXPECT_EQ(layer3[i], layer3[0]) << "entry " << i;
  for (size_t i = 5; i < 8; ++i) EXPECT_EQ(layer3[i], layer3[4]) << "entry " << i;
  EXPECT_NE(layer3[8], layer3[4]);
}

// One channel interleaved is one array: each interleaved entry gives the library what its planar
// twin does, so both make the same stream (an entry that stepped over two samples would encode
// every other one, at twice the pitch, and read past the end).
TEST(EncoderTest, OneChannelInterleavedEncodesAsPlanar) {
  const Tone tone = MakeTone(12000, 48000);
  const std::vector<int16_t> shorts = Scaled<int16_t>(tone.left, 32768.0);
  for (const uint16_t layer : {uint16_t{2}, uint16_t{3}}) {
    SCOPED_TRACE(layer);
    const auto encode = [&](auto* samples, bool planar) {
      std::string stream;
      auto encoder = Encoder::Create(EncoderParamsOf(layer, 48000, 3, 96));
      EXPECT_NE(encoder, nullptr);
      if (!encoder) return stream;
      std::vector<uint8_t> out(encoder->MaxOutputBytes(1000));
      for (size_t first = 0; first < tone.left.size(); first += 1000) {
        const int count = int(std::min<size_t>(1000, tone.left.size() - first));
        int written = -1;
        uint8_t* const bytes = out.data();
        const int capacity = int(out.size());
        const int status = planar ? encoder->EncodePlanar(samples + first, nullptr, count, bytes, capacity, written)
                                  : encoder->EncodeInterleaved(samples + first, count, bytes, capacity, written);
        EXPECT_EQ(status, kStatusOk);
        stream.append(reinterpret_cast<const char*>(out.data()), size_t(std::max(written, 0)));
      }
      int written = 0;
      EXPECT_EQ(encoder->Flush(out.data(), int(out.size()), written), kStatusOk);
      stream.append(reinterpret_cast<const char*>(out.data()), size_t(written));
      return stream;
    };
    const std::string floats = encode(tone.left.data(), true);
    EXPECT_FALSE(floats.empty());
    EXPECT_EQ(encode(tone.left.data(), false), floats);
    const std::string integers = encode(shorts.data(), true);
    EXPECT_EQ(encode(shorts.data(), false), integers);
  }
}

TEST(EncoderTest, ATooSmallOutputBufferIsReported) {
  const Tone tone = MakeTone(2304, 48000);
  uint8_t out[700];
  int written = -1;

  // Two layer II frames of 576 bytes do not fit 700 bytes: nothing is taken or written.
  auto mp2 = Encoder::Create(EncoderParamsOf(2, 48000, 0, 192));
  ASSERT_NE(mp2, nullptr);
  EXPECT_EQ(mp2->EncodeInterleaved(tone.interleaved.data(), 2304, out, sizeof out, written),
            kStatusBufferTooSmall);
  EXPECT_EQ(written, 0);
  // One frame does; the rest of the samples wait for the next call.
  EXPECT_EQ(mp2->EncodeInterleaved(tone.interleaved.data(), 1500, out, sizeof out, written),
            kStatusOk);
  EXPECT_EQ(written, 576);
  EXPECT_EQ(mp2->Flush(out, 100, written), kStatusBufferTooSmall);
  EXPECT_EQ(mp2->Flush(out, sizeof out, written), kStatusOk);
  EXPECT_EQ(written, 576);
  EXPECT_EQ(mp2->Flush(out, 0, written), kStatusOk);
  EXPECT_EQ(written, 0);

  auto mp3 = Encoder::Create(EncoderParamsOf(3, 48000, 1, 320));
  ASSERT_NE(mp3, nullptr);
  std::vector<float> loud(2 * 48000);
  for (size_t i = 0; i < loud.size(); ++i) loud[i] = float(std::sin(double(i) * 1.3) * 0.9);
  EXPECT_EQ(mp3->EncodeInterleaved(loud.data(), 48000, out, 100, written), kStatusBufferTooSmall);
  EXPECT_EQ(written, 0);
}

TEST(EncoderTest, CloseEndsTheLibraryStateAndSetupStartsAgain) {
  const Tone tone = MakeTone(1152, 44100);
  std::vector<uint8_t> out(8192);
  int written = -1;
  auto encoder = Encoder::Create(EncoderParamsOf(3, 44100, 1, 128));
  ASSERT_NE(encoder, nullptr);
  encoder->Close();
  EXPECT_EQ(encoder->EncodeInterleaved(tone.interleaved.data(), 1152, out.data(), 8192, written),
            kStatusFailed);
  EXPECT_EQ(encoder->Flush(out.data(), 8192, written), kStatusFailed);
  encoder->Close();  // twice is harmless
  ASSERT_EQ(encoder->Setup(), kStatusOk);
  EXPECT_EQ(encoder->EncodeInterleaved(tone.interleaved.data(), 1152, out.data(), 8192, written),
            kStatusOk);
  EXPECT_EQ(encoder->EncodeInterleaved(tone.interleaved.data(), -1, out.data(), 8192, written),
            kStatusFailed);
}

}  // namespace
}  // namespace MPEG
