// The RTP test peer's wire format: header, payload types, PCM byte order, fragments, and the
// compressed-PCM frames, checked against the format's own cases and against tshark.

#include <gtest/gtest.h>

#include "compressed_pcm.h"
#include "net/rtp/rtp_payload_types.h"
#include "pcm_coding.h"
#include "rtp_packetizer.h"

namespace rtp_peer {
namespace {

// Checks the peer's payload types, byte layouts and codecs against expected values written out by
// hand, and runs encoders against their decoders. Format builds the stream description that the
// payload type lookup, the packetizer and the compressed-PCM coder all work from, with protocol
// version 5 unless a test says otherwise. FragmentSizes drives the packetizer with one encoded
// frame and returns the datagram lengths, so the size limits and the fragment headers can be
// checked apart from any codec.
StreamFormat Format(Codec codec, uint32_t rate, uint16_t channels, int version = 5) {
  StreamFormat format;
  format.codec = codec;
  format.sampleRate = rate;
  format.channels = channels;
  format.protocolVersion = version;
  return format;
}

// The peer names its payload types from the system's table by the kind of its codec.
TEST(RtpPeerFormatTest, PayloadTypesByCodecAndVersion) {
  using namespace Network;
  constexpr uint8_t kNone = kPayloadTypeNone;
  constexpr uint8_t kAgreed = kPayloadTypeAgreed;
  constexpr uint8_t kL16Mono16k = PayloadTypeFor(16000, 1);
  constexpr uint8_t kL16Stereo48k = PayloadTypeFor(48000, 2);
  // Versions 0 and 1 have fixed types for certain rates and channel counts, so 16-bit stereo has
  // one at 48000 Hz but none at 44100 Hz. Version 2 uses the agreed type for every codec here, and
  // PCM keeps it up to version 5. Opus has its own type from version 3, compressed PCM from
  // version 4. Version 6 is past the end and gives none.
  const struct {
    StreamFormat format;
    uint8_t byVersion[7];  // versions 0 to 6
  } cases[] = {
      {Format(Codec::Pcm24, 48000, 2),
       {kPayloadTypePcm24Stereo48kProtocol0, kPayloadTypePcm24Stereo48k, kAgreed, kAgreed, kAgreed, kAgreed, kNone}},
      {Format(Codec::Pcm24, 44100, 2),
       {kPayloadTypePcm24Stereo44k1Protocol0, kPayloadTypePcm24Stereo44k1, kAgreed, kAgreed, kAgreed, kAgreed, kNone}},
      {Format(Codec::Pcm16, 16000, 1),
       {PayloadTypeToProtocol0(kL16Mono16k), kL16Mono16k, kAgreed, kAgreed, kAgreed, kAgreed, kNone}},
      {Format(Codec::Pcm16, 48000, 2), {kL16Stereo48k, kL16Stereo48k, kAgreed, kAgreed, kAgreed, kAgreed, kNone}},
      {Format(Codec::Pcm16, 44100, 2), {kNone, kNone, kAgreed, kAgreed, kAgreed, kAgreed, kNone}},
      {Format(Codec::PcmFloat, 48000, 2), {kNone, kNone, kAgreed, kAgreed, kAgreed, kAgreed, kNone}},
      {Format(Codec::Opus, 48000, 2), {kNone, kNone, kAgreed, kPayloadTypeOpus, kPayloadTypeOpus, kPayloadTypeOpus, kNone}},
      {Format(Codec::CompressedPcm, 48000, 2),
       {kNone, kNone, kAgreed, kNone, kPayloadTypeCompressedPcm, kPayloadTypeCompressedPcm, kNone}},
  };
  for (const auto& c : cases) {
    for (int version = 0; version <= 6; ++version) {
      StreamFormat format = c.format;
      format.protocolVersion = version;
      EXPECT_EQ(PayloadTypeOf(format), c.byVersion[version]) << format.ToString();
    }
  }
  // A version below the range must give none as well.
  EXPECT_EQ(PayloadTypeOf(Format(Codec::Pcm16, 48000, 2, -1)), kNone);
  // Format sets neither packet length nor transport, so 10 ms and UDP are the defaults of
  // StreamFormat.
  EXPECT_EQ(Format(Codec::Opus, 48000, 2).ToString(), "opus 48000 Hz 2 ch 10 ms, version 5, over UDP, payload type " +
                                                          std::to_string(kPayloadTypeOpus) + " (opus)");
}

TEST(RtpPeerFormatTest, HeaderFieldsAreBigEndian) {
  RtpHeader header;
  header.extension = true;
  header.payloadType = Network::kPayloadTypePcm24Stereo48k;
  header.sequence = 0x1234;
  header.timestamp = 0x89ABCDEF;
  header.ssrc = 5004;
  uint8_t bytes[12];
  WriteRtpHeader(header, bytes);
  // 0x90 is version 2 in the top two bits (0x80) plus the extension bit (0x10). 0x64 is payload
  // type 100 with the marker bit clear, and 5004 is 0x138C.
  EXPECT_EQ(Bytes(bytes, bytes + 12), (Bytes{0x90, 0x64, 0x12, 0x34, 0x89, 0xAB, 0xCD, 0xEF, 0x00, 0x00, 0x13, 0x8C}));
  RtpHeader read;
  ASSERT_TRUE(ReadRtpHeader(bytes, 12, read));
  EXPECT_TRUE(read.extension);
  EXPECT_EQ(read.sequence, 0x1234);
  EXPECT_EQ(read.timestamp, 0x89ABCDEFu);
  // One byte less than the fixed header must be refused.
  EXPECT_FALSE(ReadRtpHeader(bytes, 11, read));
}

TEST(RtpPeerFormatTest, SampleBytesFollowWidthAndVersion) {
  // 0x123456 needs 21 bits and a float holds 24, so the division by a power of two is exact and
  // the bytes can be compared without tolerance.
  const float sample = 0x123456 / 8388608.0f;  // 24-bit 12 34 56
  const struct {
    Codec codec;
    bool msb24;
    Bytes bytes;
  } cases[] = {
      {Codec::Pcm24, true, {0x12, 0x34, 0x56}},
      {Codec::Pcm24, false, {0x56, 0x34, 0x12}},
      {Codec::Pcm16, true, {0x34, 0x12}},  // 16-bit is always least significant byte first
      {Codec::Pcm32, false, {0x00, 0x56, 0x34, 0x12}},
  };
  for (const auto& c : cases) {
    Bytes out(c.bytes.size());
    // msb24 matters to 24-bit samples only. 16 bits keep the upper 0x1234 and lose 0x56, while 32
    // bits append a zero byte, which comes first on the wire.
    EncodeSamples(c.codec, c.msb24, &sample, 1, out.data());
    EXPECT_EQ(out, c.bytes) << CodecName(c.codec) << (c.msb24 ? " MSB" : " LSB");
  }
  // The index pattern survives every width exactly.
  for (Codec codec : {Codec::Pcm16, Codec::Pcm24, Codec::Pcm32, Codec::PcmFloat}) {
    for (bool msb : {false, true}) {
      // Every value is a multiple of 1/32768, the 16-bit step, and the first and last are the ends
      // of the 16-bit range. That is why even the narrowest codec must return them exactly.
      std::vector<float> in{-1.0f, -0.5f, 0.0f, 1 / 32768.0f, 32767 / 32768.0f};
      Bytes bytes(in.size() * BytesPerSample(codec));
      std::vector<float> out(in.size());
      EncodeSamples(codec, msb, in.data(), in.size(), bytes.data());
      DecodeSamples(codec, msb, bytes.data(), in.size(), out.data());
      EXPECT_EQ(out, in) << CodecName(codec);
    }
  }
}

// The datagram sizes the packetizer makes of one encoded frame of `length` bytes.
std::vector<size_t> FragmentSizes(size_t length, bool overPipe, std::vector<Bytes>* datagrams = nullptr) {
  StreamFormat format = Format(Codec::CompressedPcm, 48000, 2);
  format.overPipe = overPipe;
  // Starting at sequence 65534 makes a frame of three fragments run 65534, 65535, 0, which covers
  // the wrap.
  RtpPacketizer packetizer({format, 5004, 65534, 1000});
  std::vector<Bytes> out;
  packetizer.SendEncoded(Bytes(length, 0xAB), 480, out);
  std::vector<size_t> sizes;
  for (const Bytes& datagram : out) sizes.push_back(datagram.size());
  if (datagrams) *datagrams = out;
  return sizes;
}

TEST(RtpPeerFormatTest, FramesThatDoNotFitAreFragmented) {
  // A whole frame costs 12 bytes of header, so 1460 just fits into 1472.
  EXPECT_EQ(FragmentSizes(1460, false), (std::vector<size_t>{1472}));
  // A fragment has 20 bytes of headers and so room for 1452. 1461 bytes split into 1452 and 9,
  // giving datagrams of 1472 and 29.
  EXPECT_EQ(FragmentSizes(1461, false), (std::vector<size_t>{1472, 29}));
  // 2904 is exactly 2 * 1452, and the frame still ends with a third fragment that has headers but
  // no payload. Code that counts fragments must expect 3 here, not 2.
  EXPECT_EQ(FragmentSizes(2904, false), (std::vector<size_t>{1472, 1472, 20}));
  // Over a pipe nothing is split: 5000 + 12.
  EXPECT_EQ(FragmentSizes(5000, true), (std::vector<size_t>{5012}));

  std::vector<Bytes> datagrams;
  FragmentSizes(2904, false, &datagrams);
  for (size_t i = 0; i < datagrams.size(); ++i) {
    RtpHeader header;
    FragmentInfo fragment;
    ASSERT_TRUE(ReadRtpHeader(datagrams[i].data(), datagrams[i].size(), header));
    ASSERT_TRUE(ReadFragmentHeader(datagrams[i].data(), datagrams[i].size(), fragment));
    EXPECT_TRUE(header.extension);
    EXPECT_EQ(header.sequence, static_cast<uint16_t>(65534 + i)) << "consecutive, wrapping";
    EXPECT_EQ(header.timestamp, 1000u) << "one timestamp per frame";
    EXPECT_EQ(Bytes(datagrams[i].begin() + 12, datagrams[i].begin() + 16), (Bytes{0, 1, 0, 0}));
    EXPECT_EQ(fragment.index, i);
    EXPECT_EQ(fragment.count, 3);
  }
}

TEST(RtpPeerFormatTest, CompressedPcmFramesByGateState) {
  StreamFormat format = Format(Codec::CompressedPcm, 48000, 2);
  format.packetMs = 10;
  // Two channels of 2 bytes take 4 bytes per sample frame: k = 354 gives 1417, which is below
  // 1420, and k = 355 gives 1421.
  format.maxEncodedLength = 1420;
  // Both gates open: the frame stops at the largest k with 2 × 2 × k + 1 < 1420.
  std::vector<float> tone(480 * 2);
  // The signal alternates between -0.5 and 0.5, which 16 bits hold exactly, so the decoded samples
  // can be compared for equality.
  for (size_t i = 0; i < 480; ++i) tone[2 * i] = tone[2 * i + 1] = (i % 2 ? 0.5f : -0.5f);
  CompressedPcmEncoder open(format);
  const std::vector<EncodedFrame> frames = open.Encode(tone.data(), 480);
  // The first frame takes 354 of the 480 sample frames, so at least one more must carry the other
  // 126.
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(frames[0].samples, 354u);
  // 354 * 4 = 1416 bytes of samples behind a 2-byte header.
  EXPECT_EQ(frames[0].bytes.size(), 1418u);
  // The low two bits give the kind of frame: 1 with all channels, 2 masked, 3 silence.
  EXPECT_EQ(frames[0].bytes[0], 0x01 | 1 << 2);
  const auto decoded = DecodeCompressedPcm(format, frames[0].bytes.data(), frames[0].bytes.size());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, std::vector<float>(tone.begin(), tone.begin() + 354 * 2));

  // Silence: a 4-byte frame announcing 480 sample frames.
  std::vector<float> silence(480 * 2, 0.0f);
  const auto quiet = CompressedPcmEncoder(format).Encode(silence.data(), 480);
  ASSERT_EQ(quiet.size(), 1u);
  // The last two bytes are the number of sample frames, high byte first: 0x01E0 is 480.
  EXPECT_EQ(quiet[0].bytes, (Bytes{0x07, 0x02, 0x01, 0xE0}));
  // The decoder expands the count to 480 * 2 samples although the frame carries none.
  EXPECT_EQ(DecodeCompressedPcm(format, quiet[0].bytes.data(), 4)->size(), 960u);

  // Only channel 2 of 4 carries sound: a masked frame with mask 0x04.
  StreamFormat four = format;
  four.channels = 4;
  std::vector<float> one(48 * 4, 0.0f);
  // Channels count from 0, so channel 2 is bit 2 of the mask, 0x04.
  for (size_t i = 0; i < 48; ++i) one[i * 4 + 2] = (i % 2 ? 0.25f : -0.25f);
  four.packetMs = 1;
  const auto masked = CompressedPcmEncoder(four).Encode(one.data(), 48);
  ASSERT_EQ(masked.size(), 1u);
  EXPECT_EQ(masked[0].bytes[0] & 3, 2);
  EXPECT_EQ(masked[0].bytes[2], 0x04);
  // Three header bytes, the mask being the last, and then 48 samples of 2 bytes for the one
  // channel that sounds: 99 bytes.
  EXPECT_EQ(masked[0].bytes.size(), 3u + 48 * 2);
  // The decoder puts zeros back for the channels left out, so the full four-channel block returns.
  EXPECT_EQ(*DecodeCompressedPcm(four, masked[0].bytes.data(), masked[0].bytes.size()), one);

  // The second byte says 3 channels while the format has 2, so the decoder must return nothing.
  const Bytes wrongChannels{0x05, 0x03, 0, 0, 0, 0, 0, 0};
  EXPECT_FALSE(DecodeCompressedPcm(format, wrongChannels.data(), wrongChannels.size()));
  // One byte short of a silence frame: the count is cut in half and must not be used.
  const Bytes shortSilence{0x07, 0x02, 0x01};
  EXPECT_FALSE(DecodeCompressedPcm(format, shortSilence.data(), shortSilence.size()));
}

}  // namespace
}  // namespace rtp_peer
