// What follows from an RTP stream's description: the payload type by format and version and the
// format a payload type stands for, the largest payload, the samples per RTP
// frame, the receiver's buffer kind, the byte-order twins of PCM types, the stream's log text and
// the stretch-buffer set-up made from a stream record.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "foundation/text/utf8.h"
#include "media/codecs/compressed_pcm/compressed_pcm_audio_codec_parameters.h"
#include "media/codecs/opus/opus_audio_codec_parameters.h"
#include "media/impl/library_init_term.h"
#include "net/rtp/rtp_payload_types.h"
#include "protocol/stream/rtp_io_info.h"
#include "protocol/stream/rtp_payload_format.h"
#include "protocol/stream/rtp_stream_setup.h"
#include "protocol/stream/stretch_buffer_setup.h"
#include "support/rtp_payload_type_names.h"

namespace {

using media::AudioCodecType;
using Network::RtpIoInfo;

// Payload types by name: none, agreed, Opus, compressed PCM, 24-bit stereo at 48000 and 44100 Hz
// (and their protocol-0 numbers), 16-bit mono at 16000 Hz (and its protocol-0 number) and
// 16-bit stereo at 48000 Hz.
constexpr uint8_t kNone = Network::kPayloadTypeNone;
constexpr uint8_t kAgreed = Network::kPayloadTypeAgreed;
constexpr uint8_t kOpus = Network::kPayloadTypeOpus;
constexpr uint8_t kCpcm = Network::kPayloadTypeCompressedPcm;
constexpr uint8_t kL24At48k = Network::kPayloadTypePcm24Stereo48k;
constexpr uint8_t kL24At48kV0 = Network::kPayloadTypePcm24Stereo48kProtocol0;
constexpr uint8_t kL24At44k1 = Network::kPayloadTypePcm24Stereo44k1;
constexpr uint8_t kL24At44k1V0 = Network::kPayloadTypePcm24Stereo44k1Protocol0;
constexpr uint8_t kL16Mono16k = Network::PayloadTypeFor(16000, 1);
// Derived from the current number by the library's own conversion, so the two stay in step if the
// numbering changes.
constexpr uint8_t kL16Mono16kV0 = Network::PayloadTypeToProtocol0(kL16Mono16k);
// This format needs no separate protocol-0 constant: the table below expects the same number for
// versions 0 and 1.
constexpr uint8_t kL16Stereo48k = Network::PayloadTypeFor(48000, 2);

// GoogleTest builds a new fixture object for each test, so the library is initialized before the
// test body runs and released after it. Tests that print formats or compare stream text depend on
// this.
class RtpStreamHelpersTest : public ::testing::Test {
 protected:
  const media::impl::LibraryInitTerm _library;  // codec names
};

// Sets just the frame size and the largest encoded length; other parameters keep their class
// defaults. The frame size is an Opus constant and not a duration, so tests can also pass values
// that stand for no duration.
media::CodecParametersPtr Opus(int32_t frameSize, uint32_t maxEncodedLength = 1472) {
  auto parameters = std::make_shared<media::OpusAudioCodecParameters>();
  parameters->FrameSize = frameSize;
  parameters->MaxEncodedLength = maxEncodedLength;
  return parameters;
}

// Unlike the Opus helper, this one takes the frame length in milliseconds, together with the PCM
// type carried inside the compressed stream.
media::CodecParametersPtr CompressedPcm(AudioCodecType type, uint32_t frameMs, uint32_t maxEncodedLength) {
  auto parameters = std::make_shared<media::CompressedPcmAudioCodecParameters>();
  parameters->PcmCodecType = type;
  parameters->FrameLengthMs = frameMs;
  parameters->MaxEncodedLength = maxEncodedLength;
  return parameters;
}

// The defaults describe a UDP stream at version 5 with neither packet length nor codec parameters.
// An empty lengthMs, written {} or left out, means that the length is unknown, which is different
// from 0. The pipe flag sets UseTcp alone and leaves PipeManager untouched, which matters for the
// stream's text.
RtpIoInfo Stream(AudioCodecType type, uint32_t rate, uint32_t channels, int32_t version = 5, bool pipe = false,
                 std::optional<uint32_t> lengthMs = std::nullopt, media::CodecParametersPtr parameters = nullptr) {
  RtpIoInfo info;
  info.RtpFormat.Set(type, rate, channels, std::move(parameters));
  info.ProtocolVersion = version;
  info.UseTcp = pipe;
  info.RtpAudioDataLength = lengthMs;
  return info;
}

TEST_F(RtpStreamHelpersTest, PayloadTypeByFormatAndVersion) {
  // Each row gives a format and the type expected at each version. Versions 0 and 1 know a fixed
  // set of PCM formats by number. Version 2 answers "agreed" for every valid format listed, even
  // MP3. From 3 to 5 the PCM formats stay agreed, while Opus has its own number from 3 and
  // compressed PCM from 4. Version 6 gives none for all rows.
  const struct {
    media::AudioFormat format;
    uint8_t byVersion[7];  // versions 0 to 6
  } cases[] = {
      {{AudioCodecType::PCM24Fixed, 48000, 2}, {kL24At48kV0, kL24At48k, kAgreed, kAgreed, kAgreed, kAgreed, kNone}},
      // Byte order plays no part.
      {{AudioCodecType::PCM24FixedM, 48000, 2}, {kL24At48kV0, kL24At48k, kAgreed, kAgreed, kAgreed, kAgreed, kNone}},
      {{AudioCodecType::PCM24Fixed, 44100, 2},
       {kL24At44k1V0, kL24At44k1, kAgreed, kAgreed, kAgreed, kAgreed, kNone}},
      {{AudioCodecType::PCM24Fixed, 32000, 2}, {kNone, kNone, kAgreed, kAgreed, kAgreed, kAgreed, kNone}},
      {{AudioCodecType::PCM24FixedP, 48000, 2}, {kNone, kNone, kAgreed, kAgreed, kAgreed, kAgreed, kNone}},
      {{AudioCodecType::PCM16Fixed, 16000, 1},
       {kL16Mono16kV0, kL16Mono16k, kAgreed, kAgreed, kAgreed, kAgreed, kNone}},
      {{AudioCodecType::PCM16FixedM, 48000, 2},
       {kL16Stereo48k, kL16Stereo48k, kAgreed, kAgreed, kAgreed, kAgreed, kNone}},
      {{AudioCodecType::PCM16Fixed, 44100, 2}, {kNone, kNone, kAgreed, kAgreed, kAgreed, kAgreed, kNone}},
      {{AudioCodecType::PCM32Float, 48000, 2}, {kNone, kNone, kAgreed, kAgreed, kAgreed, kAgreed, kNone}},
      {{AudioCodecType::OPUS, 48000, 2, Opus(media::kOpusFrameSize20Ms)},
       {kNone, kNone, kAgreed, kOpus, kOpus, kOpus, kNone}},
      {{AudioCodecType::CompressedPCM, 48000, 2, CompressedPcm(AudioCodecType::PCM24Fixed, 10, 1432)},
       {kNone, kNone, kAgreed, kNone, kCpcm, kCpcm, kNone}},
      {{AudioCodecType::MP3, 48000, 2}, {kNone, kNone, kAgreed, kNone, kNone, kNone, kNone}},
      // Not valid.
      {{AudioCodecType::PCM16Fixed, 0, 2}, {kNone, kNone, kNone, kNone, kNone, kNone, kNone}},
  };
  for (const auto& c : cases) {
    // The version doubles as the index into byVersion, so the upper bound and the array's size of
    // 7 must change together.
    for (uint32_t version = 0; version <= 6; ++version) {
      EXPECT_EQ(Network::RtpPayloadTypeFromFormat(c.format, version), c.byVersion[version])
          << WideToUtf8(c.format.ToString()) << " version " << version;
    }
  }
  // A null format is a permitted argument and gives "none", even at a version where PCM formats
  // get a type.
  EXPECT_EQ(Network::RtpPayloadTypeFromFormat(nullptr, 5), kNone);
}

TEST_F(RtpStreamHelpersTest, FixedPayloadTypeStandsInForACompressedStreamWithoutOne) {
  constexpr uint8_t kFixed = rtp_test::kFixedPayloadType;
  // The fixed type is used only where the stream would otherwise have none at version 5. Opus and
  // PCM already have a type there, so theirs wins, and version 4 ignores the fixed one for MP3. A
  // negative version gives none even for PCM, which at version 5 would be agreed.
  const struct {
    const char* name;
    RtpIoInfo stream;
    std::optional<uint16_t> fixed;
    uint8_t payloadType;
  } cases[] = {
      {"MP3 at version 5 takes the fixed type", Stream(AudioCodecType::MP3, 48000, 2), kFixed, kFixed},
      {"MP3 at version 5 without one", Stream(AudioCodecType::MP3, 48000, 2), std::nullopt, kNone},
      {"MP3 at version 4 keeps 0", Stream(AudioCodecType::MP3, 48000, 2, 4), kFixed, kNone},
      {"Opus keeps its own", Stream(AudioCodecType::OPUS, 48000, 2, 5, false, {}, Opus(media::kOpusFrameSize20Ms)), kFixed, kOpus},
      {"PCM keeps 80", Stream(AudioCodecType::PCM16Fixed, 48000, 2), kFixed, kAgreed},
      {"a negative version", Stream(AudioCodecType::PCM16Fixed, 48000, 2, -1), kFixed, kNone},
  };
  // Taken by value because the table is const and the loop fills in the stream's fixed type before
  // asking for the result.
  for (auto c : cases) {
    c.stream.FixedPayloadType = c.fixed;
    EXPECT_EQ(Network::RtpStreamPayloadType(c.stream), c.payloadType) << c.name;
  }
}

TEST_F(RtpStreamHelpersTest, FormatOfAPayloadType) {
  // The mapping is many to one: a protocol-0 number and its current number give the same format.
  // The Opus and compressed PCM numbers tell the codec alone, so rate and channels are 0. An
  // agreed, unassigned or absent type says nothing about the format and gives an empty one.
  const struct {
    uint8_t payloadType;
    media::AudioFormat format;
  } cases[] = {
      {kL24At44k1V0, {AudioCodecType::PCM24Fixed, 44100, 2}},
      {kL24At44k1, {AudioCodecType::PCM24Fixed, 44100, 2}},
      {kL24At48kV0, {AudioCodecType::PCM24Fixed, 48000, 2}},
      {kL16Mono16kV0, {AudioCodecType::PCM16Fixed, 16000, 1}},
      {kL16Mono16k, {AudioCodecType::PCM16Fixed, 16000, 1}},
      {Network::PayloadTypeFor(48000, 128), {AudioCodecType::PCM16Fixed, 48000, 128}},
      {kOpus, {AudioCodecType::OPUS, 0, 0}},
      {kCpcm, {AudioCodecType::CompressedPCM, 0, 0}},
      {kAgreed, {}},
      {rtp_test::kUnassignedPayloadType, {}},
      {kNone, {}},
  };
  for (const auto& c : cases) {
    const media::AudioFormatPtr format = Network::AudioFormatFromPayloadType(c.payloadType);
    // The result is an object even for a type without a format, so callers get an empty format and
    // not null. Asserted because the next line dereferences it.
    ASSERT_TRUE(format);
    // The braces turn the uint8_t into an int; streamed directly it would print as a character.
    EXPECT_EQ(*format, c.format) << int{c.payloadType} << ": " << WideToUtf8(format->ToString());
    // The number carries no codec settings, so even the Opus and compressed PCM formats come
    // without parameters.
    EXPECT_FALSE(format->GetCodecParameters());
  }
}

TEST_F(RtpStreamHelpersTest, LargestPayload) {
  // PCM over a pipe is sized from the packet: 48000 Hz for 10 ms is 480 samples, times 2 channels
  // and 2 bytes, 1920. Compressed PCM over UDP takes the smaller of one frame with its header and
  // 1420: 16 mono samples of 2 bytes plus a 2-byte header make 34, whereas 10 ms of 24-bit stereo
  // at 48000 Hz is 2880 bytes before the header and is capped. Its MaxEncodedLength of 9000
  // decides neither case.
  const struct {
    const char* name;
    RtpIoInfo stream;
    // The 60-second row expects 46080000 bytes, which would fit in 32 bits; the product on the way
    // does not, since 96000 samples times 60000 ms is already 5760000000.
    uint64_t bytes;
  } cases[] = {
      {"version 2, any format", Stream(AudioCodecType::OPUS, 48000, 2, 2, false, {}, Opus(5004, 4000)), 1420},
      {"PCM over UDP", Stream(AudioCodecType::PCM24Fixed, 48000, 2, 5, false, 10), 1420},
      {"PCM16 stereo 48 kHz 10 ms over a pipe", Stream(AudioCodecType::PCM16Fixed, 48000, 2, 5, true, 10), 1920},
      {"PCM over a pipe, 60 s packets: no 32-bit overflow", Stream(AudioCodecType::PCM32Float, 96000, 2, 5, true, 60000),
       uint64_t{2} * 4 * 96000 * 60},
      {"PCM over a pipe without a packet length", Stream(AudioCodecType::PCM16Fixed, 48000, 2, 5, true), 1420},
      {"Opus: the parameters' largest frame", Stream(AudioCodecType::OPUS, 48000, 2, 5, false, {}, Opus(5004, 1000)),
       1000},
      {"compressed PCM over UDP is capped",
       Stream(AudioCodecType::CompressedPCM, 48000, 2, 4, false, {}, CompressedPcm(AudioCodecType::PCM24Fixed, 10, 9000)),
       1420},
      {"compressed PCM under the cap: one frame and its header",
       Stream(AudioCodecType::CompressedPCM, 16000, 1, 5, false, {}, CompressedPcm(AudioCodecType::PCM16Fixed, 1, 9000)),
       34},
      {"compressed PCM over a pipe: the parameters' largest frame",
       Stream(AudioCodecType::CompressedPCM, 48000, 2, 5, true, {}, CompressedPcm(AudioCodecType::PCM24Fixed, 10, 2000)),
       2000},
      {"G.726", Stream(AudioCodecType::G726, 8000, 1), 1420},
      {"MP3", Stream(AudioCodecType::MP3, 48000, 2), 1460},
      {"no codec", Stream(AudioCodecType::Undefined, 48000, 2), 1460},
  };
  for (const auto& c : cases) EXPECT_EQ(c.stream.GetMaxPayloadLength(), c.bytes) << c.name;
}

TEST_F(RtpStreamHelpersTest, FrameSamples) {
  // A codec's own frame length goes before the packet length: Opus at 20 ms gives 48000 * 20 /
  // 1000 = 960, although the packet length of 10 ms would give 480. Parameters with an unusable
  // frame size give no answer at all, and the packet length is then not consulted. It serves Opus
  // only when there are no parameters, as 5 ms and 240 samples show.
  const struct {
    const char* name;
    RtpIoInfo stream;
    // Empty means that the count can't be told, and it never compares equal to a number, 0
    // included. In the last row 384000 * 20000 is 7680000000, beyond 32 bits before the division
    // by 1000 brings it to 7680000.
    std::optional<uint64_t> samples;
  } cases[] = {
      {"Opus 20 ms at 48 kHz", Stream(AudioCodecType::OPUS, 48000, 2, 5, false, 10, Opus(media::kOpusFrameSize20Ms)),
       960},
      {"Opus without a frame duration", Stream(AudioCodecType::OPUS, 48000, 2, 5, false, 10, Opus(5000)), std::nullopt},
      {"Opus without parameters: the packet length", Stream(AudioCodecType::OPUS, 48000, 2, 5, false, 5), 240},
      {"compressed PCM 2 ms at 16 kHz",
       Stream(AudioCodecType::CompressedPCM, 16000, 1, 5, false, 10, CompressedPcm(AudioCodecType::PCM16Fixed, 2, 1432)),
       32},
      {"PCM 44.1 kHz 10 ms", Stream(AudioCodecType::PCM16Fixed, 44100, 2, 5, false, 10), 441},
      {"PCM without a length", Stream(AudioCodecType::PCM16Fixed, 44100, 2), std::nullopt},
      {"a long packet at a high rate: no 32-bit overflow", Stream(AudioCodecType::PCM16Fixed, 384000, 1, 5, false, 20000),
       7680000},
  };
  for (const auto& c : cases) EXPECT_EQ(c.stream.GetFrameSamples(), c.samples) << c.name;
}

TEST_F(RtpStreamHelpersTest, StreamText) {
  // No packet length is set, so the text has no rtp_frame part; the second stream, with 10 ms, has
  // one. The sync part shows the defaults of an untouched record.
  RtpIoInfo udp = Stream(AudioCodecType::PCM16Fixed, 48000, 2);
  EXPECT_EQ(udp.ToString(),
            L"[PCM 16bit fixed LSB-first interleaved 48000Hz stereo], transport=UDP, protocol=5, sync=[NoSync:Bez6]");

  RtpIoInfo pipe = Stream(AudioCodecType::PCM24Fixed, 44100, 1, 3, true, 10);
  // The text tells a pipe by its manager; the manager is only compared with null here.
  alignas(8) static char manager[8];
  // The pointer leads to plain bytes and not to a manager, so nothing called in this test may
  // dereference it.
  pipe.PipeManager = reinterpret_cast<Network::PacketPipeManager*>(manager);
  pipe.SyncParams = {RtpIoSyncScheme::PtpOff_KM5XX, RtpIoResamplerType::None};
  EXPECT_EQ(pipe.ToString(), L"[PCM 24bit fixed LSB-first interleaved 44100Hz mono], transport=TCP, protocol=3, "
                             L"sync=[PtpOff_KM5XX:None], rtp_frame=[10ms]");
  // Values without a name print as empty text, so only the colon is left between the brackets.
  pipe.SyncParams = {static_cast<RtpIoSyncScheme>(3), static_cast<RtpIoResamplerType>(99)};
  EXPECT_NE(pipe.ToString().find(L"sync=[:]"), std::wstring::npos);
}

TEST_F(RtpStreamHelpersTest, ReceiverSyncModes) {
  // The two mappings differ in two rows: the alternative one replaces Channels with Bypass, and
  // gives Soxr for PtpOff_KM5XX where the main one gives Bypass. A scheme outside the enum falls
  // back to Bypass in both.
  const struct {
    RtpIoSyncScheme scheme;
    ReceiverSyncMode mode;
    ReceiverSyncMode alt;
  } cases[] = {
      {RtpIoSyncScheme::NoSync, ReceiverSyncMode::Bypass, ReceiverSyncMode::Bypass},
      {RtpIoSyncScheme::Channels, ReceiverSyncMode::Channels, ReceiverSyncMode::Bypass},
      {RtpIoSyncScheme::PtpOff, ReceiverSyncMode::Soxr, ReceiverSyncMode::Soxr},
      {RtpIoSyncScheme::PtpOn, ReceiverSyncMode::Soxr, ReceiverSyncMode::Soxr},
      {RtpIoSyncScheme::PtpOff_KM5XX, ReceiverSyncMode::Bypass, ReceiverSyncMode::Soxr},
      {static_cast<RtpIoSyncScheme>(4), ReceiverSyncMode::Bypass, ReceiverSyncMode::Bypass},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RtpIoSyncSchemeToReceiverSyncMode(c.scheme), c.mode) << static_cast<int>(c.scheme);
    EXPECT_EQ(RtpIoSyncSchemeToReceiverSyncModeAlt(c.scheme), c.alt) << static_cast<int>(c.scheme);
  }
  EXPECT_EQ(ReceiverSyncModeToName(ReceiverSyncMode::DD), L"DD");
  // An unknown mode has an empty name; it is not reported as an error.
  EXPECT_EQ(ReceiverSyncModeToName(static_cast<ReceiverSyncMode>(4)), L"");
}

TEST_F(RtpStreamHelpersTest, LeastSignificantByteFirstTwins) {
  // Walks the numeric values past both ends of the PCM range, so that neighbours which are not
  // byte-order twins are checked to stay as they are.
  for (int32_t t = 0; t <= 31; ++t) {
    const auto type = static_cast<AudioCodecType>(t);
    // The test relies on the enum's numbering: from 3 to 22 the PCM types come in pairs, the odd
    // value least significant byte first and the next even value its twin.
    const bool lsbPcm = t >= 3 && t <= 21 && t % 2 == 1;
    EXPECT_EQ(media::IsLsbFirstPcmCodecType(type), lsbPcm) << t;
    // For example 4 becomes 3 and 22 becomes 21, while 3, already least significant byte first,
    // and 23, outside the range, map to themselves.
    const int32_t twin = t >= 4 && t <= 22 && t % 2 == 0 ? t - 1 : t;
    EXPECT_EQ(media::ToLsbFirstCodecType(type), static_cast<AudioCodecType>(twin)) << t;
  }
  // The loop knows numbers only; these two checks tie the rule to named types.
  EXPECT_EQ(media::ToLsbFirstCodecType(AudioCodecType::PCM24FixedM), AudioCodecType::PCM24Fixed);
  EXPECT_EQ(media::ToLsbFirstCodecType(AudioCodecType::OPUS), AudioCodecType::OPUS);
}

TEST_F(RtpStreamHelpersTest, StretchBufferSetupFromAStreamRecord) {
  const Media::StretchBufferSetup defaults;
  EXPECT_EQ(defaults.TargetMs(), 5u);
  EXPECT_EQ(defaults.SizeMs(), 9u);
  EXPECT_EQ(defaults.RtpFormat.GetCodecType(), AudioCodecType::PCM32Float);
  EXPECT_EQ(defaults.SyncParams.ResamplerType, RtpIoResamplerType::Bez6);
  EXPECT_EQ(defaults.ReceiverSyncMode, ReceiverSyncMode::Soxr);
  EXPECT_EQ(defaults.ResampleOnPull, 1);
  EXPECT_EQ(defaults.InitialIoRatio, 1.0);
  EXPECT_EQ(defaults.SlewMs, 32u);
  EXPECT_EQ(defaults.RealIoRatioUpdatePeriod, 500u);
  EXPECT_EQ(defaults.MaxIoRatioChange, 5.0);

  Network::RtpStreamSetup record;
  record.RtpFormat.Set(AudioCodecType::OPUS, 48000, 2, Opus(media::kOpusFrameSize20Ms));
  record.RecvDelay = 20;
  // The setup exposes the size as unsigned 32-bit, so -1 comes out as 4294967295.
  record.RecvDelayMax = -1;  // read as unsigned
  record.Name = L"Stream";
  record.RatioTrace = true;
  record.InitialIoRatio = 0.99981399375;
  record.ReceiverSyncMode = ReceiverSyncMode::Bypass;

  // The setup takes rate and channels from the record but not the codec: the Opus stream becomes
  // 32-bit float PCM. SlewMs is not taken from the record and keeps its default of 32.
  const Media::StretchBufferSetup setup = Media::StretchBufferSetup::FromRtpIoInfo(record);
  EXPECT_EQ(setup.RtpFormat, media::AudioFormat(AudioCodecType::PCM32Float, 48000, 2));
  EXPECT_EQ(setup.TargetMs(), 20u);
  EXPECT_EQ(setup.SizeMs(), 0xFFFFFFFFu);
  EXPECT_EQ(setup.Name, L"Stream");
  EXPECT_TRUE(setup.RatioTrace);
  // Exact comparison of doubles is right here, because the value is handed over and not computed.
  EXPECT_EQ(setup.InitialIoRatio, 0.99981399375);
  EXPECT_EQ(setup.ReceiverSyncMode, ReceiverSyncMode::Bypass);
  EXPECT_EQ(setup.SlewMs, 32u);

  // Copying the record part leaves the tail and clones the codec parameters.
  Media::StretchBufferSetup tuned;
  // 64 differs from the default of 32, so the check after the copy can tell a field left alone
  // from one that was reset.
  tuned.SlewMs = 64;
  // Unlike FromRtpIoInfo, this copy keeps the record's format as it is, Opus and its parameters
  // included.
  Network::CopyRtpIoInfoRecord(record, tuned);
  EXPECT_EQ(tuned.SlewMs, 64u);
  EXPECT_EQ(tuned.Name, L"Stream");
  // Must stop the test when the parameters are missing: a null pointer would also differ from the
  // record's and let the next check pass.
  ASSERT_TRUE(tuned.RtpFormat.GetCodecParameters());
  // Different pointers with equal formats, as the next line checks, mean a clone: changing one
  // side's parameters later does not reach the other.
  EXPECT_NE(tuned.RtpFormat.GetCodecParameters(), record.RtpFormat.GetCodecParameters());
  EXPECT_EQ(tuned.RtpFormat, record.RtpFormat);
}

}  // namespace
