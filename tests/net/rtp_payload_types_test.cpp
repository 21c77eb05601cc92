/*
 * Pins down the payload type numbers, the rules that choose one for a stream, and the bit layout
 * of the 12-byte RTP header. A hand-written format table is the reference for the test that walks
 * all 256 byte values; the other tests mostly bring small case tables of their own. The choice by
 * rate and channels is checked in both directions: a chosen type must have the requested format,
 * and a format without a type must give 0. The header test keeps one buffer from step to step, so
 * its later expectations depend on the writes before them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <tuple>

#include "net/rtp/rtp_header.h"
#include "net/rtp/rtp_payload_types.h"

namespace {

using namespace Network;

// All zeros stands for a payload type without a fixed PCM format. `bytes` is the size of one
// sample: 3 for the 24-bit types, 2 for the 16-bit ones.
struct Format {
  unsigned channels;
  int32_t rate;
  unsigned bytes;
};

// Every PCM payload type of the system with its format, written out from the type list rather
// than from the code's tables: the one place besides the table where the wire numbers are
// written, so that every other test names them.
const std::map<int, Format>& ExpectedFormats() {
  // Built on the first call and then shared by reference, so an iterator from one call may be
  // compared with the end() of another, as the property test does.
  static const std::map<int, Format> formats = {
      {72, {2, 48000, 3}},   {74, {2, 44100, 3}},   {84, {17, 16000, 2}},  {86, {1, 16000, 2}},
      {88, {17, 48000, 2}},  {90, {64, 16000, 2}},  {91, {64, 48000, 2}},  {92, {128, 16000, 2}},
      {93, {128, 48000, 2}}, {94, {2, 16000, 2}},   {95, {2, 48000, 2}},   {96, {4, 16000, 2}},
      {97, {4, 48000, 2}},   {98, {6, 16000, 2}},   {99, {6, 48000, 2}},   {100, {2, 48000, 3}},
      {101, {2, 44100, 3}},  {102, {5, 16000, 2}},  {103, {9, 16000, 2}},  {104, {13, 16000, 2}},
      {105, {16, 16000, 2}}, {106, {17, 16000, 2}}, {107, {1, 16000, 2}},  {108, {17, 48000, 2}},
      {109, {16, 48000, 2}}, {110, {1, 48000, 2}},  {111, {17, 32000, 2}}, {112, {16, 32000, 2}},
      {113, {1, 32000, 2}},  {114, {96, 16000, 2}}, {115, {96, 32000, 2}}, {116, {96, 48000, 2}},
      {117, {8, 16000, 2}},  {118, {8, 32000, 2}},  {119, {8, 48000, 2}},  {120, {24, 16000, 2}},
      {121, {24, 32000, 2}}, {122, {24, 48000, 2}}, {123, {32, 16000, 2}}, {124, {32, 32000, 2}},
      {125, {32, 48000, 2}},
  };
  return formats;
}

TEST(RtpPayloadTypesTest, PropertiesOfEveryValue) {
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int pt = 0; pt < 256; ++pt) {
    const auto type = static_cast<uint8_t>(pt);
    const auto found = ExpectedFormats().find(pt);
    // A number missing from the table must report zero for all three properties. For example, 74
    // is expected to give 2, 44100 and 3, while 73 is expected to give 0, 0 and 0.
    const Format format = found == ExpectedFormats().end() ? Format{0, 0, 0} : found->second;
    EXPECT_EQ(ChannelsOfPayloadType(type), format.channels) << pt;
    EXPECT_EQ(SampleRateOfPayloadType(type), format.rate) << pt;
    EXPECT_EQ(BytesPerSampleOfPayloadType(type), format.bytes) << pt;
    // Being known is wider than having a format: 80 and 81 count as known although their channel
    // count is 0. The compressed PCM type 82 has a constant but does not count as known, which the
    // check after the loop states outright.
    const bool known = format.channels != 0 || pt == kPayloadTypeAgreed || pt == kPayloadTypeOpus;
    EXPECT_EQ(IsKnownPayloadType(type), known) << pt;
  }
  EXPECT_FALSE(IsKnownPayloadType(kPayloadTypeCompressedPcm));
  EXPECT_TRUE(IsKnownPayloadType(kPayloadTypeAgreed));
  EXPECT_EQ(ChannelsOfPayloadType(kPayloadTypeAgreed), 0u);
  EXPECT_EQ(SampleRateOfPayloadType(74), 44100);
  EXPECT_EQ(ChannelsOfPayloadType(84), 17u);
}

TEST(RtpPayloadTypesTest, ChoiceByRateAndChannels) {
  // An expected 0 means that no type fits. Stereo at 44100 Hz gives 0 although type 101 has that
  // rate and channel count, because 101 is 24-bit and the choice covers 16-bit types only. Five
  // channels at 16000 Hz give 0 although type 102 has exactly that format, because 100 to 104 are
  // left out of the choice.
  const std::tuple<int32_t, unsigned, uint8_t> cases[] = {
      {48000, 2, 95}, {16000, 2, 94}, {32000, 1, 113}, {48000, 128, 93}, {32000, 96, 115},
      {32000, 2, 0},  {44100, 2, 0},  {48000, 3, 0},   {16000, 5, 0},    {48000, 0, 0},
      {0, 2, 0},      {-48000, 2, 0},
  };
  for (const auto& [rate, channels, expected] : cases) {
    EXPECT_EQ(PayloadTypeFor(rate, channels), expected) << rate << " Hz, " << channels;
  }
  // Whatever it chooses is a 16-bit current type of exactly that format.
  for (int32_t rate : {16000, 32000, 44100, 48000}) {
    // The largest channel count in the format table is 128, so going to 130 also covers counts
    // just past it.
    for (unsigned channels = 0; channels <= 130; ++channels) {
      const uint8_t pt = PayloadTypeFor(rate, channels);
      // 0 has no format of its own, so comparing its properties with the request would fail for
      // each format that has no type.
      if (pt == 0) continue;
      EXPECT_EQ(ChannelsOfPayloadType(pt), channels);
      EXPECT_EQ(SampleRateOfPayloadType(pt), rate);
      EXPECT_EQ(BytesPerSampleOfPayloadType(pt), 2u);
      EXPECT_FALSE(pt >= 100 && pt <= 104) << int{pt};
      // Types 84, 86 and 88 have the same formats as 106, 107 and 108. A lookup by format could
      // therefore hit either number of a pair, and it must give the current one.
      EXPECT_FALSE(IsProtocol0PayloadType(pt)) << int{pt};
    }
  }
}

TEST(RtpPayloadTypesTest, Protocol0Mapping) {
  const std::pair<uint8_t, uint8_t> pairs[] = {{100, 72}, {101, 74}, {106, 84}, {107, 86}, {108, 88}};
  for (const auto& [current, old] : pairs) {
    EXPECT_EQ(PayloadTypeToProtocol0(current), old);
    EXPECT_EQ(PayloadTypeFromProtocol0(old), current);
    EXPECT_TRUE(IsProtocol0PayloadType(old));
    // Each twin has exactly the properties of its current type.
    EXPECT_EQ(ChannelsOfPayloadType(old), ChannelsOfPayloadType(current));
    EXPECT_EQ(SampleRateOfPayloadType(old), SampleRateOfPayloadType(current));
    EXPECT_EQ(BytesPerSampleOfPayloadType(old), BytesPerSampleOfPayloadType(current));
  }
  // A type without a protocol 0 twin passes through unchanged.
  EXPECT_EQ(PayloadTypeToProtocol0(95), 95);
  for (int pt = 0; pt < 256; ++pt) {
    const auto type = static_cast<uint8_t>(pt);
    // The mapping back gives current numbers, so a protocol 0 number cannot survive the round
    // trip: 72 ends as 100. The other numbers, unknown ones included, must come back as they were.
    if (IsProtocol0PayloadType(type)) {
      EXPECT_NE(PayloadTypeFromProtocol0(PayloadTypeToProtocol0(type)), type) << pt;
    } else {
      EXPECT_EQ(PayloadTypeFromProtocol0(PayloadTypeToProtocol0(type)), type) << pt;
    }
  }
  EXPECT_EQ(PayloadTypeFromProtocol0(PayloadTypeToProtocol0(72)), 100);
}

TEST(RtpPayloadTypesTest, VersionRulesOfEachKind) {
  using Kind = RtpPayloadKind;
  const struct {
    Kind kind;
    int32_t rate;
    unsigned channels;
    // The index is the protocol version, and a 0 means that the stream has no payload type in that
    // version. PCM has numbers of its own in versions 0 and 1 only: 24-bit stereo at 48000 Hz is
    // 72, then 100, then the agreed type 80. Version 2 uses 80 for each kind, Opus has 81 from
    // version 3 to 5, and compressed PCM has 82 in versions 4 and 5 but nothing in 3.
    uint8_t byVersion[7];  // versions 0 to 6
  } cases[] = {
      {Kind::InterleavedPcm24, 48000, 2, {72, 100, 80, 80, 80, 80, 0}},
      {Kind::InterleavedPcm24, 44100, 2, {74, 101, 80, 80, 80, 80, 0}},
      {Kind::InterleavedPcm24, 32000, 2, {0, 0, 80, 80, 80, 80, 0}},
      {Kind::InterleavedPcm24, 48000, 1, {0, 0, 80, 80, 80, 80, 0}},
      {Kind::InterleavedPcm16, 16000, 1, {86, 107, 80, 80, 80, 80, 0}},
      {Kind::InterleavedPcm16, 48000, 2, {95, 95, 80, 80, 80, 80, 0}},
      {Kind::InterleavedPcm16, 44100, 2, {0, 0, 80, 80, 80, 80, 0}},
      {Kind::OtherPcm, 48000, 2, {0, 0, 80, 80, 80, 80, 0}},
      {Kind::Opus, 48000, 2, {0, 0, 80, 81, 81, 81, 0}},
      {Kind::CompressedPcm, 48000, 2, {0, 0, 80, 0, 82, 82, 0}},
      {Kind::OtherCompressed, 48000, 2, {0, 0, 80, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    // The bound has to match the seven entries of byVersion, or the check would read past the end
    // of the row.
    for (uint32_t version = 0; version <= 6; ++version) {
      EXPECT_EQ(PayloadTypeOfStream(c.kind, c.rate, c.channels, version), c.byVersion[version])
          << static_cast<int>(c.kind) << " " << c.rate << " Hz " << c.channels << " ch, version " << version;
    }
  }
  // The table above uses bare numbers; these checks tie them to the named constants.
  EXPECT_EQ(kPayloadTypeAgreed, 80);
  EXPECT_EQ(kPayloadTypeOpus, 81);
  EXPECT_EQ(kPayloadTypeCompressedPcm, 82);
  EXPECT_EQ(kPayloadTypeLowestPcm16, 84);
}

TEST(RtpPayloadTypesTest, NamesOfTheTypes) {
  // A number without a meaning gives an empty name. Type 82 still has a name although
  // IsKnownPayloadType refuses it, so a non-empty name does not prove that a type is known.
  const std::pair<uint8_t, std::string_view> cases[] = {
      {80, "agreed"}, {81, "opus"}, {82, "cpcm"}, {95, "L16/48000/2"}, {101, "L24/44100/2"},
      {72, "L24/48000/2 protocol 0"}, {102, "L16/16000/5"}, {0, ""}, {83, ""}, {126, ""},
  };
  for (const auto& [type, name] : cases) EXPECT_EQ(PayloadTypeName(type), name) << int{type};
  // Every PCM type's name says its width, rate and channels.
  for (const PcmPayloadType& entry : kPcmPayloadTypes) {
    const std::string prefix = (entry.bytesPerSample == 3 ? "L24/" : "L16/") + std::to_string(entry.sampleRate) +
                               "/" + std::to_string(entry.channels);
    // Only the start is compared, because a protocol 0 type has more text after its channel count.
    EXPECT_EQ(PayloadTypeName(entry.type).substr(0, prefix.size()), prefix) << int{entry.type};
  }
}

TEST(RtpHeaderTest, FieldsAreBigEndianAndBitsStayApart) {
  uint8_t header[12];
  // The filler shows that InitHeader writes all 12 bytes itself; in a zeroed buffer a byte it
  // skipped would go unnoticed.
  for (uint8_t& byte : header) byte = 0xEE;
  InitHeader(header, 2);
  // 0x80 is RTP version 2 in the top two bits, with padding, extension and CSRC count all zero.
  const uint8_t fresh[12] = {0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(header, fresh, 12));

  SetExtension(header, true);
  // The extension flag is bit 0x10, so 0x80 becomes 0x90 and the version bits stay.
  EXPECT_EQ(header[0], 0x90);
  EXPECT_TRUE(GetExtension(header));
  SetExtension(header, false);
  EXPECT_EQ(header[0], 0x80);

  SetSequenceNumber(header, 0x1ABCD);  // only the low 16 bits
  SetTimestamp(header, 0x01020304);
  SetSsrc(header, 0xA1B2C3D4);
  // The sequence number sits at offset 2, the timestamp at 4 and the SSRC at 8, high byte first.
  // 0x1ABCD is cut to 0xABCD, and its extra bit must not spill into the byte before.
  const uint8_t stamped[12] = {0x80, 0, 0xAB, 0xCD, 1, 2, 3, 4, 0xA1, 0xB2, 0xC3, 0xD4};
  EXPECT_EQ(0, std::memcmp(header, stamped, 12));
  EXPECT_EQ(GetSequenceNumber(header), 0xABCD);
  EXPECT_EQ(GetTimestamp(header), 0x01020304u);

  header[1] = 0xC8;  // marker and 72
  EXPECT_EQ(GetPayloadType(header), 72);
  EXPECT_TRUE(HasKnownPayloadType(header));
  // The marker must survive a new type: 100 is 0x64, and 0x80 | 0x64 is 0xE4.
  SetPayloadType(header, 100);
  EXPECT_EQ(header[1], 0xE4);
  SetPayloadType(header, 0xFF);  // only the low 7 bits
  // 0xFF cut to seven bits is 127, which is not a known type; the marker that was already set
  // makes the byte 0xFF again.
  EXPECT_EQ(header[1], 0xFF);
  EXPECT_FALSE(HasKnownPayloadType(header));
}

}  // namespace
