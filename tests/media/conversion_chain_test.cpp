// The conversion chain builder: which processors each pair of formats gets, and what comes out
// of the chains.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "media/processors/conversion_chain.h"
#include "foundation/text/utf8.h"
#include "media/codecs/mpeg/mpeg_audio_codec_parameters.h"
#include "media/interfaces/media_processor.h"
#include "support/media_test_support.h"
#include "support/scripted_source.h"
#include "support/tone_check.h"

namespace media {
namespace {

using T = AudioCodecType;

// Chains are pulled from their last link, and each link fetches from the one before it until
// _source is reached. GoogleTest builds a new fixture for each test, so buffers queued in one test
// do not reach another.
class ConversionChainTest : public MediaLibraryTest {
 protected:
  // The chain's links from the first to the last, each as its kind and the type it answers.
  std::string Describe(const MediaSourcePtr& last) {
    std::vector<std::string> links;
    // Walks backwards from the last link and stops at the shared source, which is not printed.
    // Each link is put in front of the ones found so far, so the text reads in the direction the
    // data flows. A link that is no processor ends the walk with an error text.
    for (IMediaSource* link = last.get(); link != _source.get(); ) {
      IMediaProcessor* processor = link->AsMediaProcessor();
      if (processor == nullptr) return "not a chain";
      // "convert" is the name for a processor that answers to none of the four accessors, so a new
      // kind of processor would also be printed that way until it gets a branch here.
      std::string kind = processor->AsAudioStreamDecoder()         ? "decoder"
                         : processor->AsAudioStreamChannelMixer()  ? "mixer"
                         : processor->AsAudioStreamResampler()     ? "resampler"
                         : processor->AsAudioStreamEncoder()       ? "encoder"
                                                                   : "convert";
      // A request for Undefined is used to learn the link's output type. It still goes through a
      // setter, so describe a chain only when it will not be pulled afterwards, as the tests here
      // do.
      const std::string type = std::to_string(ToInt(processor->SetAudioOutputType(T::Undefined, _stream)));
      kind.append(1, '(').append(type).append(1, ')');
      links.insert(links.begin(), kind);
      link = processor->GetSource().get();
    }
    std::string text;
    for (const std::string& link : links) {
      if (!text.empty()) text += ' ';
      text += link;
    }
    return text.empty() ? "none" : text;
  }
  std::string Chain(const AudioFormatPtr& from, const AudioFormatPtr& to) {
    const ConversionChain chain = BuildAudioConversionChain(from, to, _stream, _source);
    // A failed build must not hand back a source. The longer text makes the table below fail if
    // one is returned along with a false result.
    if (!chain.second) return chain.first ? "failed with a source" : "failed";
    return Describe(chain.first);
  }
  // Pulls everything of the chain as interleaved floats.
  static std::vector<float> PullAll(const MediaSourcePtr& chain, uint32_t channels) {
    std::vector<float> samples;
    for (;;) {
      // A new buffer for each pull keeps the audio of the previous round from hiding the end of
      // the stream, which shows as a buffer without audio.
      MediaBuffer buffer;
      chain->GetMediaData(buffer);
      if (!buffer.Audio) return samples;
      const size_t at = samples.size();
      // Grown before the read, since ReadFloat writes straight into the new space behind the
      // samples gathered so far.
      samples.resize(at + buffer.Audio->GetNumFrames() * channels);
      buffer.Audio->ReadFloat(samples.data() + at, channels, false);
    }
  }
  // The samples in buffers of `frames` frames of the type.
  void Queue(const std::vector<float>& samples, T type, uint32_t rate, uint32_t channels, uint64_t frames) {
    // The position counts frames, not single samples. With 100 frames in buffers of 30 the last
    // buffer gets the remaining 10.
    for (uint64_t at = 0; at < samples.size() / channels; at += frames) {
      const uint64_t count = std::min<uint64_t>(frames, samples.size() / channels - at);
      AudioBufferPtr buffer(MakeAudioFormat(type, rate, channels), count);
      buffer->WriteFloat(samples.data() + at * channels, count, channels, false);
      // The timestamp is the buffer's first frame position, and it starts again from 0 with each
      // call of Queue.
      buffer->SetTimestamp(static_cast<int64_t>(at));
      _source->buffers.push_back(MediaBuffer(buffer, _stream));
    }
  }

  const MediaStreamDescPtr _stream = std::make_shared<MediaStreamDesc>(L"stream");
  const std::shared_ptr<ScriptedSource> _source = std::make_shared<ScriptedSource>();
};

TEST_F(ConversionChainTest, EachPairGetsItsProcessors) {
  struct Case {
    AudioFormatPtr from;
    AudioFormatPtr to;
    const char* chain;
  };
  // The number in brackets is the output type of a link: the rows show 3 for PCM16Fixed, 5 for
  // PCM16FixedP, 7 for PCM24Fixed and 19 for PCM64Float. When everything is needed the order is
  // decoder, mixer, resampler, convert, as for MP3 at 44.1 kHz stereo to 16-bit mono at 48 kHz. A
  // final convert appears only if the link before it does not already give the wanted type: the
  // decoder alone reaches PCM16Fixed, and the mixer alone reaches PCM64Float.
  const Case cases[] = {
      {MakeAudioFormat(T::PCM16Fixed, 48000, 2), MakeAudioFormat(T::PCM16Fixed, 48000, 2), "none"},
      {MakeAudioFormat(T::PCM16Fixed, 48000, 2), MakeAudioFormat(T::PCM24Fixed, 48000, 2), "convert(7)"},
      {MakeAudioFormat(T::PCM16Fixed, 48000, 2), MakeAudioFormat(T::PCM16Fixed, 48000, 1), "mixer(15) convert(3)"},
      {MakeAudioFormat(T::PCM16Fixed, 44100, 2), MakeAudioFormat(T::PCM16Fixed, 48000, 2), "resampler(19) convert(3)"},
      {MakeAudioFormat(T::MP3, 44100, 2), MakeAudioFormat(T::PCM16Fixed, 44100, 2), "decoder(3)"},
      {MakeAudioFormat(T::MP3, 44100, 2), MakeAudioFormat(T::PCM16Fixed, 48000, 1), "decoder(19) mixer(19) resampler(19) convert(3)"},
      {MakeAudioFormat(T::PCM32Float, 48000, 1), MakeAudioFormat(T::MP2, 48000, 2), "mixer(15) encoder(15)"},
      {MakeAudioFormat(T::MP2, 48000, 2), MakeAudioFormat(T::MP3, 48000, 2), "decoder(19) encoder(19)"},
      {MakeAudioFormat(T::PCM16Fixed, 48000, 2), MakeAudioFormat(T::MP3, 48000, 1), "mixer(15) encoder(15)"},
      {MakeAudioFormat(T::PCM16Fixed, 48000, 2), MakeAudioFormat(T::PCM16FixedP, 48000, 2), "convert(5)"},
      {MakeAudioFormat(T::PCM24Fixed, 48000, 4), MakeAudioFormat(T::PCM64Float, 48000, 2), "mixer(19)"},
      {MakeAudioFormat(T::MP3, 48000, 2), MakeAudioFormat(T::PCM16Fixed, 48000, 6), "decoder(15) mixer(15) convert(3)"},
      {MakeAudioFormat(T::OPUS, 48000, 2), MakeAudioFormat(T::PCM16Fixed, 48000, 2), "failed"},
      {MakeAudioFormat(T::CompressedPCM, 48000, 2), MakeAudioFormat(T::PCM16Fixed, 48000, 2), "failed"},
      {MakeAudioFormat(T::G726, 8000, 1), MakeAudioFormat(T::PCM16Fixed, 8000, 1), "failed"},
      {MakeAudioFormat(T::PCM16Fixed, 48000, 2), MakeAudioFormat(T::OPUS, 48000, 2), "failed"},
      {MakeAudioFormat(T::Undefined, 48000, 2), MakeAudioFormat(T::PCM16Fixed, 48000, 2), "failed"},
      {nullptr, MakeAudioFormat(T::PCM16Fixed, 48000, 2), "failed"},
      {MakeAudioFormat(T::MP3, 96000, 2), MakeAudioFormat(T::MP2, 96000, 2), "failed"},  // no layer II at 96 kHz
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Chain(c.from, c.to), c.chain) << (c.from ? WideToUtf8(c.from->ToString()) : "none") << " to "
                                            << WideToUtf8(c.to->ToString());
  }
  // Without a description the decoder takes no type request (the copy-convert's answer does not
  // count).
  EXPECT_TRUE(BuildAudioConversionChain(MakeAudioFormat(T::PCM16Fixed, 48000, 2), MakeAudioFormat(T::PCM24Fixed, 48000, 2), nullptr,
                                        _source)
                  .second);
  EXPECT_FALSE(
      BuildAudioConversionChain(MakeAudioFormat(T::MP3, 48000, 2), MakeAudioFormat(T::PCM24Fixed, 48000, 2), nullptr, _source).second);
}

TEST_F(ConversionChainTest, VideoPassesWhenItHasTheWantedForm) {
  auto video = [](VideoCodecType type, TimeBase rate) { return std::make_shared<VideoFormat>(type, rate, 64, 48); };
  const auto ntsc = video(VideoCodecType::H264AVC, {1001, 30000});
  // 2002/60000 is the same fraction as 1001/30000, so rates have to be compared by value and not
  // by their two numbers. 1/30 is close to it but differs, and is refused below.
  ConversionChain chain = BuildVideoPassThrough(ntsc, video(VideoCodecType::H264AVC, {2002, 60000}), _stream, _source);
  EXPECT_TRUE(chain.second);
  // Video gets no processor: the chain is the source itself.
  EXPECT_EQ(chain.first, _source);
  EXPECT_FALSE(BuildVideoPassThrough(ntsc, video(VideoCodecType::MPEG2, {1001, 30000}), _stream, _source).second);
  EXPECT_FALSE(BuildVideoPassThrough(ntsc, video(VideoCodecType::H264AVC, {1, 30}), _stream, _source).second);
  // Equal formats are not enough; a missing stream description still makes the build fail.
  EXPECT_FALSE(BuildVideoPassThrough(ntsc, ntsc, nullptr, _source).second);
  EXPECT_FALSE(BuildVideoPassThrough(ntsc, nullptr, _stream, _source).second);
}

TEST_F(ConversionChainTest, IdentityAndTypeRoundTripsAreBitExact) {
  std::vector<float> samples(2 * 5000);
  // Spreads the samples over the 16-bit range: i x 7919 modulo 65536 is a whole number, moved to
  // -32768 to 32767 and divided by 32768. Each value is thus exact both in 16 bits and in float,
  // and the results can be compared without a tolerance.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = float(int32_t(i * 7919 % 65536) - 32768) / 32768.0f;
  Queue(samples, T::PCM16Fixed, 44100, 2, 1000);
  const AudioFormatPtr pcm16 = MakeAudioFormat(T::PCM16Fixed, 44100, 2);
  const AudioFormatPtr pcm32 = MakeAudioFormat(T::PCM32Float, 44100, 2);
  // Equal formats need no link, so the pull below reads the source directly.
  const ConversionChain same = BuildAudioConversionChain(pcm16, pcm16, _stream, _source);
  ASSERT_TRUE(same.second);
  EXPECT_EQ(PullAll(same.first, 2), samples);

  // 16-bit to 32-bit float and back.
  Queue(samples, T::PCM16Fixed, 44100, 2, 1000);
  const ConversionChain up = BuildAudioConversionChain(pcm16, pcm32, _stream, _source);
  // The second chain takes the last link of the first as its source, so one pull runs through both
  // conversions.
  const ConversionChain down = BuildAudioConversionChain(pcm32, pcm16, _stream, up.first);
  ASSERT_TRUE(down.second);
  EXPECT_EQ(PullAll(down.first, 2), samples);
}

TEST_F(ConversionChainTest, ResampledToneStaysClean) {
  const std::vector<float> tone = test_support::MakeTone(3 * 44100, 44100, 2);
  // Three seconds in buffers of 4410 frames, 100 ms each, so the resampler has to carry its state
  // across 30 buffers.
  Queue(tone, T::PCM32Float, 44100, 2, 4410);
  const ConversionChain chain =
      BuildAudioConversionChain(MakeAudioFormat(T::PCM32Float, 44100, 2), MakeAudioFormat(T::PCM32Float, 48000, 2), _stream, _source);
  ASSERT_TRUE(chain.second);
  const std::vector<float> resampled = PullAll(chain.first, 2);
  // Three seconds at 48 kHz are 144000 frames of two channels. Up to 8192 frames may be missing
  // from the output before this fails.
  EXPECT_GT(resampled.size(), 2u * 3 * 48000 - 2 * 8192);
  // The reference is generated at the target rate and never resampled, so the measured error is
  // that of the chain.
  const std::vector<float> reference = test_support::MakeTone(3 * 48000, 48000, 2);
  for (int channel = 0; channel < 2; ++channel) {
    const double snr = test_support::AlignedSnrDb(reference, resampled, 2, channel, 2048);
    EXPECT_GE(snr, 90.0) << channel;
    std::printf("44.1 -> 48 kHz channel %d: SNR %.1f dB\n", channel, snr);
  }
}

TEST_F(ConversionChainTest, SixChannelsMixToStereoWithTheSurroundWeight) {
  std::vector<float> six;
  for (int frame = 0; frame < 100; ++frame) {
    // Every frame scales the same six values by a factor from 0/7 to 6/7, so neighbouring frames
    // differ and a shifted or repeated frame would be noticed, also across the 30-frame buffers.
    for (const float value : {0.1f, 0.2f, 0.3f, -0.2f, 0.05f, 0.9f}) six.push_back(value * float(frame % 7) / 7.0f);
  }
  Queue(six, T::PCM32Float, 48000, 6, 30);
  const ConversionChain chain =
      BuildAudioConversionChain(MakeAudioFormat(T::PCM32Float, 48000, 6), MakeAudioFormat(T::PCM32Float, 48000, 2), _stream, _source);
  ASSERT_TRUE(chain.second);
  const std::vector<float> stereo = PullAll(chain.first, 2);
  ASSERT_EQ(stereo.size(), 200u);
  for (size_t frame = 0; frame < 100; ++frame) {
    const float* in = &six[frame * 6];
    // Channels 2 to 4 are averaged and weighted by 0.707, then added to both sides. Before
    // scaling, that is (0.3 - 0.2 + 0.05) / 3 x 0.707 = 0.03535, giving 0.13535 on the left and
    // 0.23535 on the right. The sixth channel is left out of the mix; its large 0.9 would stand
    // out if it leaked in.
    const double surround = (double(in[2]) + in[3] + in[4]) / 3.0 * 0.707;
    EXPECT_NEAR(stereo[2 * frame], in[0] + surround, 1e-6) << frame;
    EXPECT_NEAR(stereo[2 * frame + 1], in[1] + surround, 1e-6) << frame;
  }
}

// A tone through an encoding chain and a decoding chain.
double EncodeDecodeSnr(const std::shared_ptr<ScriptedSource>& source, const MediaStreamDescPtr& stream,
                       const AudioFormatPtr& compressed) {
  const std::vector<float> tone = test_support::MakeTone(4 * 48000, 48000, 2);
  // Four seconds are 192000 frames, which 4800 divides evenly into 40 buffers, so there is no
  // short last buffer to handle as in Queue.
  for (size_t at = 0; at < tone.size() / 2; at += 4800) {
    AudioBufferPtr buffer(MakeAudioFormat(T::PCM32Float, 48000, 2), uint64_t{4800});
    buffer->WriteFloat(tone.data() + 2 * at, 4800, 2, false);
    source->buffers.push_back(MediaBuffer(buffer, stream));
  }
  const ConversionChain encode = BuildAudioConversionChain(MakeAudioFormat(T::PCM32Float, 48000, 2), compressed, stream, source);
  // The decoding chain pulls from the encoding chain, so the compressed audio passes directly from
  // one to the other.
  const ConversionChain decode =
      BuildAudioConversionChain(compressed, MakeAudioFormat(T::PCM32Float, 48000, 2), stream, encode.first);
  EXPECT_TRUE(encode.second && decode.second);
  // The ASSERT macros cannot be used in a function that returns a value, so a failed build is
  // recorded by the EXPECT above and ends here. The 0 dB returned then also misses the caller's
  // limit.
  if (!decode.second) return 0;
  std::vector<float> decoded;
  for (;;) {
    MediaBuffer buffer;
    decode.first->GetMediaData(buffer);
    if (!buffer.Audio) break;
    const size_t at = decoded.size();
    decoded.resize(at + 2 * buffer.Audio->GetNumFrames());
    buffer.Audio->ReadFloat(decoded.data() + at, 2, false);
  }
  // The worse of the two channels counts, so a fault in one of them cannot hide behind the other.
  return std::min(test_support::AlignedSnrDb(tone, decoded, 2, 0, 4096),
                  test_support::AlignedSnrDb(tone, decoded, 2, 1, 4096));
}

TEST_F(ConversionChainTest, MpegRoundTripsThroughTheStreamProcessors) {
  auto mp3 = std::make_shared<Mp3AudioCodecParameters>();
  // The bit rate is set in the parameters that the compressed format carries, and the same format
  // object describes the encoder's output and the decoder's input.
  mp3->BitRate = 128;
  const double layer3 = EncodeDecodeSnr(_source, _stream, std::make_shared<AudioFormat>(T::MP3, 48000, 2, mp3));
  EXPECT_GE(layer3, 20.0);
  auto mp2 = std::make_shared<Mp2AudioCodecParameters>();
  mp2->BitRate = 192;
  // The first run pulled the shared source to its end, so this one starts with just its own
  // buffers. Layer II at 192 kbit/s is held to a much higher limit than layer III at 128.
  const double layer2 = EncodeDecodeSnr(_source, _stream, std::make_shared<AudioFormat>(T::MP2, 48000, 2, mp2));
  EXPECT_GE(layer2, 60.0);
  std::printf("through the stream processors: layer III 128 kbit/s SNR %.1f dB, layer II 192 kbit/s %.1f dB\n",
              layer3, layer2);
}

}  // namespace
}  // namespace media
