// Packet views and depacketizers: payload framing, the byte order of 24-bit samples at the old
// protocol versions through every read, the sample scaling of single-channel reads, decoding
// with concealment and its refusals, and the choice of depacketizer.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "media/buffers/audio_buffer_ptr.h"
#include "media/codecs/audio_stream_decoder_sync.h"
#include "media/codecs/compressed_pcm/compressed_pcm_frame_header.h"
#include "net/rtp/rtp_header.h"
#include "rtpgraph/depacketize/rtp_audio_depacketizer_compressed.h"
#include "rtpgraph/depacketize/rtp_audio_depacketizer_pcm.h"
#include "rtpgraph/depacketize/rtp_depacketizer_set.h"
#include "support/receive_streams.h"
#include "support/rtp_payload_type_names.h"

namespace Network {
namespace {

using media::AudioCodecType;
using rtp_graph_test::MakeRtpPacket;
using rtp_test::kFixedPayloadType;
using rtp_test::kL16Stereo16k;
using rtp_test::kUnassignedPayloadType;

// Callers pass zero frames when the read itself has to size the buffer, and a real count when the
// buffer should offer room beforehand.
media::AudioBufferPtr FloatBuffer(uint32_t channels, uint64_t frames) {
  return media::AudioBufferPtr(media::AudioFormat(AudioCodecType::PCM32Float, 48000, channels, nullptr), frames);
}

// The && keeps Init from being called on a null decoder. EXPECT does not stop the test, and ASSERT
// cannot be used in a function that returns a value, so a failed decoder is still handed back.
media::AudioStreamDecoderSyncPtr InitDecoder(const RtpIoInfo& stream) {
  media::AudioStreamDecoderSyncPtr decoder = media::IAudioStreamDecoderSync::Create(stream.RtpFormat.GetCodecType());
  EXPECT_TRUE(decoder && decoder->Init(stream.RtpFormat));
  return decoder;
}

TEST(RtpDepacketizerTest, PayloadMustBeWholeFrames) {
  const RtpIoInfo stereo16 = rtp_graph_test::PcmStream(AudioCodecType::PCM16Fixed, 2, 1);
  PacketPtr header = MakeRtpPacket(kL16Stereo16k, {});
  RtpAudioDepacketizerPcm empty(*header, stereo16);
  EXPECT_FALSE(empty.IsValid());
  EXPECT_EQ(empty.GetNumChans(), 0u);
  EXPECT_EQ(empty.GetNumFrames(), 0u);

  // A 16-bit stereo frame takes 4 bytes, so 1920 bytes hold 480 frames. 1922 leaves 2 bytes over
  // and the whole payload is refused, not cut down to 480 frames; 3 bytes do not fill even one
  // frame.
  for (const auto& [bytes, frames] : std::vector<std::pair<size_t, uint64_t>>{{1922, 0}, {1920, 480}, {3, 0}}) {
    SCOPED_TRACE(bytes);
    PacketPtr packet = MakeRtpPacket(kPayloadTypeAgreed, std::vector<uint8_t>(bytes, 1));
    RtpAudioDepacketizerPcm depacketizer(*packet, rtp_graph_test::PcmStream(AudioCodecType::PCM16Fixed, 2));
    EXPECT_EQ(depacketizer.IsValid(), frames != 0);
    EXPECT_EQ(depacketizer.GetNumFrames(), frames);
    media::AudioBufferPtr out = FloatBuffer(2, 0);
    // Asking for 1000 frames returns only what the payload holds, 480 or 0, even though the buffer
    // starts with no frames.
    EXPECT_EQ(depacketizer.Read(*out, 1000, 0, 0), frames);
  }

  // A runt datagram: nothing read beyond its size.
  PacketPtr runt = Packet::Create(5);
  // Five bytes are fewer than the 12 of the fixed RTP header, so subtracting the header from the
  // size without a check would wrap around.
  runt->Resize(5);
  RtpAudioDepacketizerPcm shortView(*runt, stereo16);
  EXPECT_FALSE(shortView.IsValid());
}

// Two stereo frames of 24-bit samples 0x010203, 0xFFFFFE, 0x7FFFFF, 0x800000 as they travel at
// protocol versions 0/1 (most significant byte first) and from 2 on (least significant first).
TEST(RtpDepacketizerTest, OldVersionsCarry24BitSamplesMostSignificantByteFirst) {
  const std::array<int32_t, 4> values = {0x010203, -2, 0x7FFFFF, -0x800000};
  // Versions 1 and 2 stand on either side of the change in byte order; 0 and 5 lie further out on
  // each side.
  for (int32_t version : {0, 1, 2, 5}) {
    SCOPED_TRACE(version);
    std::vector<uint8_t> payload;
    for (int32_t value : values) {
      // Going through an unsigned value keeps the low three bytes of a negative sample: -2 becomes
      // 0xFFFFFFFE and travels as FE FF FF, least significant byte first.
      const auto v = static_cast<uint32_t>(value);
      const std::array<uint8_t, 3> lsbFirst = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)};
      if (version <= 1) {
        // The reverse iterators turn 03 02 01 into 01 02 03 for the sample 0x010203.
        payload.insert(payload.end(), lsbFirst.rbegin(), lsbFirst.rend());
      } else {
        payload.insert(payload.end(), lsbFirst.begin(), lsbFirst.end());
      }
    }
    const RtpIoInfo stream = rtp_graph_test::PcmStream(AudioCodecType::PCM24Fixed, 2, version);
    // The payload type has to fit the version as well: versions 0 and 1 each have their own type
    // for 24-bit stereo at 48 kHz, while later versions use the agreed one.
    PacketPtr packet = MakeRtpPacket(version == 0   ? kPayloadTypePcm24Stereo48kProtocol0
                                       : version == 1 ? kPayloadTypePcm24Stereo48k
                                                      : kPayloadTypeAgreed,
                                       payload);
    // All the reads below share this one view, so a read that left the bytes in another order
    // would spoil the ones after it.
    RtpAudioDepacketizerPcm depacketizer(*packet, stream);
    ASSERT_EQ(depacketizer.GetNumFrames(), 2u);

    std::array<float, 4> expected;
    // Dividing by 2^23 - 1 makes 0x7FFFFF exactly 1.0 and puts -0x800000 slightly below -1. The
    // single-channel reads must match these values exactly.
    for (size_t i = 0; i < values.size(); ++i) expected[i] = float(values[i]) / 8388607.0f;
    // Single channel reads.
    std::array<float, 2> left{}, right{};
    depacketizer.ReadChannel(left.data(), 0, 2, 0, 0);
    depacketizer.ReadChannel(right.data(), 1, 2, 0, 0);
    EXPECT_EQ(left, (std::array<float, 2>{expected[0], expected[2]}));
    EXPECT_EQ(right, (std::array<float, 2>{expected[1], expected[3]}));
    // Buffer reads convert the same samples (by the conversion kernels' own scale).
    media::AudioBufferPtr out = media::AudioBufferPtr(media::AudioFormat(AudioCodecType::PCM32Fixed, 48000, 2, nullptr), 0);
    ASSERT_EQ(depacketizer.Read(*out, 2, 0, 0), 2u);
    const auto* samples = reinterpret_cast<const int32_t*>(out->GetData());
    // Widening 24 bits to 32 moves the sample up by one byte: 0x010203 becomes 0x01020300, and
    // -0x800000 becomes the lowest 32-bit value without overflowing.
    for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(samples[i], values[i] * 256) << i;
    std::array<float, 2> a{}, b{};
    float* arrays[] = {a.data(), b.data()};
    ASSERT_EQ(depacketizer.ReadChannels(arrays, 0, 2), 2u);
    // A tolerance is needed here: scaling by 2^23 instead of 2^23 - 1 shifts a full-scale sample
    // by about 1.2e-7.
    EXPECT_NEAR(a[0], expected[0], 1e-6);
    EXPECT_NEAR(b[1], expected[3], 1e-6);
  }

  // Planar 24-bit payloads are never exchanged.
  const std::vector<uint8_t> planar = {1, 2, 3, 4, 5, 6};
  PacketPtr packet = MakeRtpPacket(kPayloadTypePcm24Stereo48k, planar);
  // Version 1 is chosen because interleaved samples do travel in the other byte order there; the
  // packet's own bytes are then compared, not a converted copy.
  RtpAudioDepacketizerPcm depacketizer(*packet, rtp_graph_test::PcmStream(AudioCodecType::PCM24FixedP, 2, 1));
  EXPECT_EQ(std::vector<uint8_t>(packet->GetData() + kRtpHeaderSize, packet->GetData() + packet->GetSize()), planar);
}

TEST(RtpDepacketizerTest, ReadChannelScalesAndBoundsItsRange) {
  // 16-bit stereo: -32768 reads slightly below -1.
  PacketPtr packet = MakeRtpPacket(kPayloadTypeAgreed, {0x00, 0x80, 0xFF, 0x7F, 0x01, 0x00, 0x00, 0x00});
  // Read as little-endian pairs, the payload is the frames (-32768, 32767) and (1, 0), left sample
  // first.
  RtpAudioDepacketizerPcm pcm16(*packet, rtp_graph_test::PcmStream(AudioCodecType::PCM16Fixed, 2));
  // The 9s mark slots that must stay untouched; the third slot lies past the two frames asked for.
  std::array<float, 3> left = {9, 9, 9};
  pcm16.ReadChannel(left.data(), 0, 2, 0, 0);
  EXPECT_EQ(left, (std::array<float, 3>{-32768.0f * (1.0f / 32767.0f), 1.0f / 32767.0f, 9}));
  std::array<float, 2> right = {9, 9};
  // Starting at frame 1 leaves one frame of the two requested, so the second slot keeps its 9.
  pcm16.ReadChannel(right.data(), 1, 2, 1, 5);
  EXPECT_EQ(right, (std::array<float, 2>{0, 9}));

  struct Case {
    const char* name;
    AudioCodecType type;
    uint32_t channel;
    uint64_t start;
    uint8_t payloadType;
  };
  // Each case must write nothing at all, not even zeros. Eight bytes are two 16-bit stereo frames,
  // so start 2 and channel 2 are each the first value out of range.
  for (const Case& c : {Case{"start at the frame count", AudioCodecType::PCM16Fixed, 0, 2, kPayloadTypeAgreed},
                        Case{"8-bit samples", AudioCodecType::PCM8FixedU, 0, 0, kPayloadTypeAgreed},
                        Case{"channel beyond the payload", AudioCodecType::PCM16Fixed, 2, 0, kPayloadTypeAgreed},
                        Case{"unknown payload type", AudioCodecType::PCM16Fixed, 0, 0, kUnassignedPayloadType}}) {
    SCOPED_TRACE(c.name);
    PacketPtr bytes = MakeRtpPacket(c.payloadType, {1, 2, 3, 4, 5, 6, 7, 8});
    RtpAudioDepacketizerPcm depacketizer(*bytes, rtp_graph_test::PcmStream(c.type, 2));
    std::array<float, 4> out = {9, 9, 9, 9};
    depacketizer.ReadChannel(out.data(), c.channel, 2, c.start, 0);
    EXPECT_EQ(out, (std::array<float, 4>{9, 9, 9, 9}));
  }
}

TEST(RtpDepacketizerTest, CompressedReadsDecodeConcealOrRefuse) {
  const RtpIoInfo opus20 = rtp_graph_test::OpusStream(2, 20);
  // The Opus reads below share this decoder, so the concealed frame follows one that was really
  // decoded.
  media::AudioStreamDecoderSyncPtr decoder = InitDecoder(opus20);
  media::AudioBufferPtr out = FloatBuffer(2, 960);

  PacketPtr frame = MakeRtpPacket(kPayloadTypeOpus, rtp_graph_test::EncodeOpusFrame(2, 20));
  RtpAudioDepacketizerCompressed good(*frame, opus20, decoder);
  EXPECT_EQ(good.GetNumChans(), 2u);
  EXPECT_EQ(good.GetNumFrames(), 960u);
  // The zero frame count does not limit a compressed read: the whole 20 ms frame comes out, 960
  // frames at 48 kHz.
  EXPECT_EQ(good.Read(*out, 0, 0, 0), 960u);

  // A bare header conceals one configured frame.
  PacketPtr bare = MakeRtpPacket(kPayloadTypeOpus, {});
  RtpAudioDepacketizerCompressed concealed(*bare, opus20, decoder);
  EXPECT_EQ(concealed.GetNumFrames(), 960u);
  EXPECT_EQ(concealed.Read(*out, 0, 0, 0), 960u);

  // A 10 ms frame on a 20 ms stream, and a mono frame on a stereo stream.
  PacketPtr shortFrame = MakeRtpPacket(kPayloadTypeOpus, rtp_graph_test::EncodeOpusFrame(2, 10));
  // The frame is valid Opus but holds 480 frames where the stream is set up for 960, so it is
  // refused whole instead of being returned short.
  EXPECT_EQ(RtpAudioDepacketizerCompressed(*shortFrame, opus20, decoder).Read(*out, 0, 0, 0), 0u);
  PacketPtr mono = MakeRtpPacket(kPayloadTypeOpus, rtp_graph_test::EncodeOpusFrame(1, 20));
  // Here the length is right and only the channel count differs from the stream.
  EXPECT_EQ(RtpAudioDepacketizerCompressed(*mono, opus20, decoder).Read(*out, 0, 0, 0), 0u);

  // G.726: an empty payload reads nothing.
  const RtpIoInfo g726 = rtp_graph_test::G726Stream();
  PacketPtr emptyG726 = MakeRtpPacket(kPayloadTypeAgreed, {});
  media::AudioBufferPtr monoOut = FloatBuffer(1, 160);
  // Unlike Opus above, an empty payload here is not taken as a request for concealment.
  EXPECT_EQ(RtpAudioDepacketizerCompressed(*emptyG726, g726, InitDecoder(g726)).Read(*monoOut, 0, 0, 0), 0u);

  // Compressed PCM: a silent frame may claim 65535 samples; more than one RTP frame yields
  // nothing, one frame's worth decodes.
  const RtpIoInfo cpcm = rtp_graph_test::CompressedPcmStream(2, 20);
  media::AudioStreamDecoderSyncPtr cpcmDecoder = InitDecoder(cpcm);
  // One RTP frame of 20 ms is 960 samples per channel, so 960 is the largest claim accepted and
  // 961 the first refused; 40 shows that a shorter frame is allowed.
  for (const auto& [claimed, expected] : std::vector<std::pair<uint32_t, uint64_t>>{{65535, 0}, {961, 0}, {960, 960}, {40, 40}}) {
    SCOPED_TRACE(claimed);
    media::CompressedPcmFrameHeader header;
    header.Set(AudioCodecType::PCM16Fixed, 2, claimed);
    const std::array<uint8_t, 4> bytes = header.ToBytes();
    // The four header bytes are the entire payload, so nothing but the claimed count says how long
    // the silence is.
    PacketPtr silent = MakeRtpPacket(kPayloadTypeCompressedPcm, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    RtpAudioDepacketizerCompressed depacketizer(*silent, cpcm, cpcmDecoder);
    // An oversized claim already shows as zero frames here, before any decoding is tried.
    EXPECT_EQ(depacketizer.GetNumFrames(), expected);
    media::AudioBufferPtr room = FloatBuffer(2, 960);
    EXPECT_EQ(depacketizer.Read(*room, 0, 0, 0), expected);
  }
}

TEST(RtpDepacketizerTest, ChoiceByPayloadTypeAndCodec) {
  const RtpIoInfo pcm = rtp_graph_test::PcmStream(AudioCodecType::PCM16Fixed, 2);
  const RtpIoInfo opus = rtp_graph_test::OpusStream(2);
  RtpIoInfo fixedPcm = pcm;
  fixedPcm.FixedPayloadType = kFixedPayloadType;
  RtpIoInfo fixedOpus = opus;
  fixedOpus.FixedPayloadType = kFixedPayloadType;
  struct Case {
    const char* name;
    const RtpIoInfo* stream;
    uint8_t payloadType;
    const char* kind;  // "pcm", "compressed" or "none"
  };
  // The stream's codec and the packet's payload type must agree. A fixed payload type leads to a
  // depacketizer on the Opus stream but to none on the PCM stream.
  for (const Case& c : {Case{"agreed on PCM", &pcm, kPayloadTypeAgreed, "pcm"},
                        Case{"L16 on PCM", &pcm, kL16Stereo16k, "pcm"},
                        Case{"Opus on PCM", &pcm, kPayloadTypeOpus, "none"},
                        Case{"compressed PCM on PCM", &pcm, kPayloadTypeCompressedPcm, "none"},
                        Case{"none on PCM", &pcm, kPayloadTypeNone, "none"},
                        Case{"unassigned on PCM", &pcm, kUnassignedPayloadType, "none"},
                        Case{"Opus on Opus", &opus, kPayloadTypeOpus, "compressed"},
                        Case{"agreed on Opus", &opus, kPayloadTypeAgreed, "none"},
                        Case{"fixed on Opus", &fixedOpus, kFixedPayloadType, "compressed"},
                        Case{"fixed on PCM", &fixedPcm, kFixedPayloadType, "none"}}) {
    SCOPED_TRACE(c.name);
    PacketPtr packet = MakeRtpPacket(c.payloadType, {0, 0, 0, 0});
    // The set needs no decoder to make its choice, since nothing is decoded here.
    RtpDepacketizerSet set(*c.stream, nullptr);
    IRtpAudioDepacketizer* depacketizer = set.Select(*packet);
    // Only the PCM class is tested for by type; any other non-null result counts as compressed.
    const char* kind = depacketizer == nullptr                                    ? "none"
                       : dynamic_cast<RtpAudioDepacketizerPcm*>(depacketizer) ? "pcm"
                                                                                : "compressed";
    EXPECT_STREQ(kind, c.kind);
  }
  // Eight bytes would include the payload type, which sits in the second byte of an RTP header,
  // but not the full header, so no depacketizer is chosen.
  PacketPtr runt = Packet::Create(8);
  runt->Resize(8);
  RtpDepacketizerSet set(pcm, nullptr);
  EXPECT_EQ(set.Select(*runt), nullptr);
}

// One depacketizer reads packet after packet: each attach shows that packet's payload alone.
TEST(RtpDepacketizerTest, AttachingMovesTheViewToTheNextPacket) {
  const RtpIoInfo stereo16 = rtp_graph_test::PcmStream(AudioCodecType::PCM16Fixed, 2);
  // Built without a packet, the view must report no frames until the first attach.
  RtpAudioDepacketizerPcm depacketizer(stereo16);
  EXPECT_EQ(depacketizer.GetNumFrames(), 0u);
  PacketPtr four = MakeRtpPacket(kPayloadTypeAgreed, std::vector<uint8_t>(16, 1));
  // Six bytes are one and a half stereo frames. Placed between two good packets, this one shows
  // that the old frame count is dropped and that the next attach recovers.
  PacketPtr odd = MakeRtpPacket(kPayloadTypeAgreed, std::vector<uint8_t>(6, 1));
  PacketPtr two = MakeRtpPacket(kPayloadTypeAgreed, {0xFF, 0x7F, 0, 0, 0, 0x80, 0, 0});
  depacketizer.Attach(*four);
  EXPECT_EQ(depacketizer.GetNumFrames(), 4u);
  depacketizer.Attach(*odd);  // not whole frames: no payload
  EXPECT_FALSE(depacketizer.IsValid());
  EXPECT_EQ(depacketizer.GetNumFrames(), 0u);
  depacketizer.Attach(*two);
  ASSERT_EQ(depacketizer.GetNumFrames(), 2u);
  std::array<float, 2> left{};
  depacketizer.ReadChannel(left.data(), 0, 2, 0, 0);
  // The left samples 0x7FFF and 0x8000 are 32767 and -32768, values the first packet never held,
  // so they can only come from the last one attached.
  EXPECT_EQ(left, (std::array<float, 2>{1.0f, -32768.0f / 32767.0f}));
}

}  // namespace
}  // namespace Network
