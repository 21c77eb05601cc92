// Packet renderers: fragment reassembly (complete, incomplete, interrupted, wrapped, malformed,
// bounded), silence for compressed-PCM gaps, the error texts and the renderer choice.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <string>
#include <vector>

#include "media/codecs/compressed_pcm/compressed_pcm_frame_header.h"
#include "media/codecs/opus/opus_audio_codec_parameters.h"
#include "net/rtp/rtp_header.h"
#include "net/rtp/rtp_payload_types.h"
#include "rtpgraph/render/create_packet_renderer.h"
#include "rtpgraph/render/rtp_fragmented_packet_renderer.h"
#include "rtpgraph/render/rtp_missed_packets_renderer.h"
#include "support/counting_debug_log.h"
#include "support/receive_streams.h"

namespace Network {
namespace {

using Bytes = std::vector<uint8_t>;
using rtp_graph_test::MakeRtpPacket;

// Builds the 8 bytes that describe a fragment in front of the data, with index and count high byte
// first: index 2 of 3 gives 0 1 0 0 0 2 0 3. Nothing checks the pair, so tests can build malformed
// ones.
PacketPtr Fragment(uint32_t timestamp, uint16_t index, uint16_t count, const Bytes& data) {
  Bytes payload(8 + data.size());
  const uint8_t extension[8] = {0, 1, 0, 0, uint8_t(index >> 8), uint8_t(index), uint8_t(count >> 8), uint8_t(count)};
  std::copy(std::begin(extension), std::end(extension), payload.begin());
  std::copy(data.begin(), data.end(), payload.begin() + 8);
  PacketPtr packet = MakeRtpPacket(kPayloadTypeOpus, payload, 0, timestamp);
  // The extension bit marks the packet as a fragment; without it the 8 bytes in front would count
  // as frame data.
  SetExtension(packet->GetData(), true);
  return packet;
}

Bytes BytesOf(const Packet& packet) { return Bytes(packet.GetData(), packet.GetData() + packet.GetSize()); }

// A renderer whose output is kept; the callback answers `frames` for each packet.
template <class Renderer>
struct Rendered {
  // The callback given to Init captures this object, so a Rendered must stay where it was built
  // and not be copied or moved.
  template <class... Args>
  explicit Rendered(Args&&... args) : renderer(std::forward<Args>(args)...) {
    EXPECT_TRUE(renderer
                    .Init([this](PacketPtr packet) {
                      // The bytes are copied out because the packet belongs to the callback and is
                      // gone when it returns.
                      out.push_back(BytesOf(*packet));
                      return media::SampleCounter(frames, 48000);
                    })
                    .IsOk());
  }
  // For packets that must succeed. A test that expects an error calls renderer.Process itself and
  // reads the result.
  void Process(PacketPtr packet) { EXPECT_TRUE(renderer.Process(std::move(packet)).IsOk()); }

  Renderer renderer;
  std::vector<Bytes> out;
  // Read anew on each callback, so a test can change it between packets to act as an output that
  // rendered nothing.
  int64_t frames = 960;
};

// Twelve bytes with no payload: what the fragment renderer is expected to emit in place of a frame
// it could not complete, so that the frame's timestamp still comes through.
Bytes BareHeader(uint32_t timestamp) { return BytesOf(*MakeRtpPacket(kPayloadTypeOpus, {}, 0, timestamp)); }

TEST(RtpFragmentedPacketRendererTest, JoinsFragmentsOrEmitsBareHeader) {
  const RtpIoInfo opus = rtp_graph_test::OpusStream(2);
  {
    SCOPED_TRACE("unfragmented passes unchanged");
    Rendered<RtpFragmentedPacketRenderer> r(opus);
    r.Process(MakeRtpPacket(kPayloadTypeOpus, {7, 8, 9}, 4, 100));
    EXPECT_EQ(r.out, std::vector<Bytes>{BytesOf(*MakeRtpPacket(kPayloadTypeOpus, {7, 8, 9}, 4, 100))});
  }
  {
    SCOPED_TRACE("three fragments make one frame");
    Rendered<RtpFragmentedPacketRenderer> r(opus);
    r.Process(Fragment(100, 0, 3, {1, 2}));
    r.Process(Fragment(100, 1, 3, {3}));
    EXPECT_TRUE(r.out.empty());
    r.Process(Fragment(100, 2, 3, {4, 5}));
    EXPECT_EQ(r.out, std::vector<Bytes>{BytesOf(*MakeRtpPacket(kPayloadTypeOpus, {1, 2, 3, 4, 5}, 0, 100))});
  }
  {
    SCOPED_TRACE("a missing fragment gives the bare header");
    Rendered<RtpFragmentedPacketRenderer> r(opus);
    r.Process(Fragment(100, 0, 3, {1, 2}));
    // Index 2 is the last of three and index 1 never came, so the frame is given up here, without
    // waiting for a later packet.
    r.Process(Fragment(100, 2, 3, {4, 5}));
    EXPECT_EQ(r.out, std::vector<Bytes>{BareHeader(100)});
  }
  {
    SCOPED_TRACE("a placeholder between fragments");
    Rendered<RtpFragmentedPacketRenderer> r(opus);
    r.Process(Fragment(100, 0, 3, {1}));
    // The placeholder stands for a lost packet. It spoils the frame being gathered even though all
    // three fragments arrive, and the result is one bare header, not several.
    r.Process(nullptr);
    r.Process(Fragment(100, 1, 3, {2}));
    r.Process(Fragment(100, 2, 3, {3}));
    EXPECT_EQ(r.out, std::vector<Bytes>{BareHeader(100)});
  }
  {
    SCOPED_TRACE("a wrapped timestamp joins the gathering, then a complete frame");
    Rendered<RtpFragmentedPacketRenderer> r(opus);
    r.Process(Fragment(0xFFFFFF00u, 0, 2, {1}));
    // 0x100 is numerically smaller than 0xFFFFFF00 but lies 0x200 ahead of it modulo 2^32. It is
    // not taken for a new frame, and the joined packet keeps the first fragment's timestamp.
    r.Process(Fragment(0x100, 1, 2, {2}));
    r.Process(Fragment(0x500, 0, 2, {3}));
    r.Process(Fragment(0x500, 1, 2, {4}));
    EXPECT_EQ(r.out, (std::vector<Bytes>{BytesOf(*MakeRtpPacket(kPayloadTypeOpus, {1, 2}, 0, 0xFFFFFF00u)),
                                         BytesOf(*MakeRtpPacket(kPayloadTypeOpus, {3, 4}, 0, 0x500))}));
  }
  // The pairs are an index equal to the count, a count of zero, and an index beyond a count that
  // also disagrees with the first fragment's 3. Each must end the frame begun at timestamp 100
  // with one bare header.
  for (const auto& [index, count] : std::vector<std::pair<uint16_t, uint16_t>>{{3, 3}, {0, 0}, {9, 2}}) {
    SCOPED_TRACE(testing::Message() << "malformed index " << index << " of " << count);
    Rendered<RtpFragmentedPacketRenderer> r(opus);
    r.Process(Fragment(100, 0, 3, {1}));
    r.Process(Fragment(100, index, count, {2}));
    EXPECT_EQ(r.out, std::vector<Bytes>{BareHeader(100)});
  }
  {
    SCOPED_TRACE("a frame beyond the largest payload");
    RtpIoInfo small = opus;
    // The limit applies to the joined frame: the fragments hold 3 and 2 bytes, each within 4, but
    // their sum of 5 is over it.
    small.RtpFormat.GetCodecParameters()->AsOpus()->MaxEncodedLength = 4;
    Rendered<RtpFragmentedPacketRenderer> r(small);
    r.Process(Fragment(100, 0, 2, {1, 2, 3}));
    r.Process(Fragment(100, 1, 2, {4, 5}));
    EXPECT_EQ(r.out, std::vector<Bytes>{BareHeader(100)});
  }
  {
    SCOPED_TRACE("a fragment under 20 bytes is dropped");
    Rendered<RtpFragmentedPacketRenderer> r(opus);
    // 12 + 5 makes 17 bytes, too short to hold index and count. With no frame begun, not even a
    // bare header comes out.
    PacketPtr runt = MakeRtpPacket(kPayloadTypeOpus, {0, 1, 0, 0, 0});
    SetExtension(runt->GetData(), true);
    r.Process(std::move(runt));
    EXPECT_TRUE(r.out.empty());
  }
}

// A sender that never ends a frame cannot make the receiver gather without bound.
TEST(RtpFragmentedPacketRendererTest, EndlessFragmentsOfOneTimestampStayBounded) {
  Rendered<RtpFragmentedPacketRenderer> r(rtp_graph_test::OpusStream(2));
  const Bytes data(1452, 0x55);
  const size_t before = mallinfo2().uordblks;
  // Starting at the first reading keeps the unsigned difference below from wrapping if later
  // readings are lower.
  size_t peak = before;
  for (uint32_t i = 0; i < 100000; ++i) {
    // The index runs from 0 to 65533 and so never reaches 65534, the last of 65535. Over the loop
    // about 145 MB of data goes in under one timestamp.
    r.Process(Fragment(7, static_cast<uint16_t>(i % 65534), 65535, data));
    if (i % 1000 == 0) peak = std::max(peak, mallinfo2().uordblks);
  }
  // Heap use, sampled every 1000 packets, may grow by less than 1 MiB, far below the data fed in.
  EXPECT_LT(peak - before, 1u << 20);
  EXPECT_TRUE(r.out.empty());
}

TEST(RtpPacketRendererTest, InitAndProcessErrors) {
  ScopedCountingDebugLog log;
  RtpFragmentedPacketRenderer pcm(rtp_graph_test::PcmStream(media::AudioCodecType::PCM16Fixed, 2));
  ErrInfo invalid = pcm.Init([](PacketPtr) { return media::SampleCounter(); });
  // rfind from position 0 that returns 0 means the text starts with this prefix; the format
  // description after it is left open.
  EXPECT_EQ(invalid.GetErrorText().rfind(L"RtpFragmentedPacketRenderer: Can't initialize - invalid audio format (", 0), 0u);
  invalid.MarkHandled();

  RtpMissedPacketsRenderer missed(rtp_graph_test::CompressedPcmStream(2), 4);
  ErrInfo noCallback = missed.Init(nullptr);
  EXPECT_EQ(noCallback.GetErrorText(), L"RtpFragmentedPacketRenderer: Can't initialize - callback is not set");
  noCallback.MarkHandled();

  // Both Init calls failed, so both renderers must still count as not initialized. A null
  // placeholder is accepted even in that state.
  for (IRtpAudioPacketRenderer* renderer : std::initializer_list<IRtpAudioPacketRenderer*>{&pcm, &missed}) {
    ErrInfo early = renderer->Process(MakeRtpPacket(kPayloadTypeCompressedPcm, {1}));
    EXPECT_EQ(early.GetErrorText(), L"RtpPacketRenderer: Can't process packet - not initialized yet");
    early.MarkHandled();
    EXPECT_TRUE(renderer->Process(nullptr).IsOk());
  }
}

// Silence is a packet whose payload is just the four-byte frame header with a sample count. The
// remaining header fields keep MakeRtpPacket's defaults, and as whole packets are compared, the
// renderer's silence must match those too.
Bytes SilencePacket(uint32_t samples) {
  media::CompressedPcmFrameHeader header;
  header.Set(media::AudioCodecType::PCM16Fixed, 2, samples);
  const std::array<uint8_t, 4> bytes = header.ToBytes();
  return BytesOf(*MakeRtpPacket(kPayloadTypeCompressedPcm, Bytes(bytes.begin(), bytes.end())));
}

TEST(RtpMissedPacketsRendererTest, FillsTimestampGapsWithSilence) {
  ScopedCountingDebugLog log;
  const RtpIoInfo cpcm = rtp_graph_test::CompressedPcmStream(2, 20);  // F = 960
  Rendered<RtpMissedPacketsRenderer> r(cpcm, 4u);
  auto packet = [](uint32_t timestamp) { return MakeRtpPacket(kPayloadTypeCompressedPcm, {1, 2}, 0, timestamp); };

  r.Process(packet(1000));  // the first passes alone
  // The first packet covers 1000 to 1959, so 1960 was due and 3880 leaves a gap of 1920, two
  // silence frames of 960.
  r.Process(packet(1960 + 1920));
  // 4840 was due and 5840 arrives: the gap of 1000 is filled by one full frame and a short one of
  // 40.
  r.Process(packet(3880 + 960 + 1000));
  EXPECT_EQ(r.out, (std::vector<Bytes>{BytesOf(*packet(1000)), SilencePacket(960), SilencePacket(960),
                                       BytesOf(*packet(3880)), SilencePacket(960), SilencePacket(40),
                                       BytesOf(*packet(5840))}));
  r.out.clear();

  // More than M × F missing: the error, no silence, and the packet still passes.
  ErrInfo tooMany = r.renderer.Process(packet(6800 + 3841));
  EXPECT_EQ(tooMany.GetErrorText(), L"Too many missed samples: 3841");
  tooMany.MarkHandled();
  EXPECT_EQ(r.out, std::vector<Bytes>{BytesOf(*packet(10641))});
  r.out.clear();

  // A packet that rendered nothing: the next in-order one follows one silence frame.
  r.frames = 0;
  // This packet is in order, but with zero frames rendered the expected timestamp stays at 11601.
  // The next packet at 12561 therefore seems 960 late and gets one silence frame before it.
  r.Process(packet(11601));
  r.frames = 960;
  r.Process(packet(12561));
  EXPECT_EQ(r.out, (std::vector<Bytes>{BytesOf(*packet(11601)), SilencePacket(960), BytesOf(*packet(12561))}));
  r.out.clear();

  // After a reset the next packet passes alone.
  r.renderer.Reset();
  r.Process(packet(50000));
  EXPECT_EQ(r.out, std::vector<Bytes>{BytesOf(*packet(50000))});
}

TEST(RtpPacketRendererTest, RendererByCodec) {
  // A dynamic_cast of a null pointer gives null, so these checks also fail if no renderer was
  // made. The pointer from get() is good just within the statement, as the temporary owner is
  // destroyed at its end.
  EXPECT_NE(dynamic_cast<RtpFragmentedPacketRenderer*>(CreatePacketRenderer(rtp_graph_test::OpusStream(2), 2).get()), nullptr);
  EXPECT_NE(dynamic_cast<RtpFragmentedPacketRenderer*>(CreatePacketRenderer(rtp_graph_test::G726Stream(), 2).get()), nullptr);
  EXPECT_NE(dynamic_cast<RtpMissedPacketsRenderer*>(CreatePacketRenderer(rtp_graph_test::CompressedPcmStream(2), 2).get()),
            nullptr);
  // Plain PCM gets no packet renderer at all, so callers must be ready for a null result.
  EXPECT_EQ(CreatePacketRenderer(rtp_graph_test::PcmStream(media::AudioCodecType::PCM16Fixed, 2), 2), nullptr);
}

}  // namespace
}  // namespace Network
