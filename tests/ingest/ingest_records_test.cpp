// The ingest's records: JSON forms written and read back, the legacy configuration form, the
// fallbacks of absent members, the stored records refused for a member out of its range, the
// derived link states, the active RTP peer, equality and the reset defaults.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/json/json_parse.h"
#include "foundation/json/json_value.h"
#include "foundation/text/utf8.h"
#include "ingest/records/ingest_config.h"
#include "ingest/records/ingest_connection_info.h"
#include "ingest/records/ingest_debug_data.h"
#include "ingest/records/ingest_state_info.h"
#include "ingest/records/user_preferences.h"
#include "storage/entry_codec.h"
#include "storage/value_type_registry.h"

namespace {

using media::AudioCodecType;
using QorIngest::IngestConfig;
using QorIngest::IngestConnectionInfo;
using QorIngest::IngestStateInfo;

// Takes the records along two paths. Read and RoundTrip call FromJson and ToJson directly, and
// their tests look at the values a record ends up with, fallbacks included. Entry and
// ExpectTakenBackEqual go through the storage's entry text instead, where a present member that is
// wrong makes the decoder return no value at all. The rules for taking and refusing entries are
// tables of JSON text, so a new rule usually needs one more row. The two forms of the
// configuration are told apart by their members: "Version" marks the current one,
// "NumIngestChannels" the legacy one.
JSON::Value Parse(const std::wstring& text) {
  JSON::Value json;
  EXPECT_TRUE(JSON::ParseText(text, json)) << text;
  return json;
}

// Reads `text` into a fresh record, as the storage does; returns the reader's result.
template <typename Record>
bool Read(const std::wstring& text, Record& record) {
  // Needed because tests read into one record several times: in MemberFallbacks the read without
  // "StretchBufType" must yield Soxr, not the Default that the read before it left behind.
  record = Record();
  return record.FromJson(Parse(text));
}

// Leaves the comparison to the caller. The equality of IngestStateInfo passes over its sync
// parameters, so a caller that cares about them has to compare them itself.
template <typename Record>
Record RoundTrip(const Record& record) {
  JSON::Value json;
  record.ToJson(json);
  Record back;
  EXPECT_TRUE(back.FromJson(json)) << json.ToString();
  return back;
}

void ExpectFormat(const media::AudioFormat& format, AudioCodecType type, uint32_t rate, uint32_t channels) {
  EXPECT_EQ(format.GetCodecType(), type);
  EXPECT_EQ(format.GetSampleFreq(), rate);
  EXPECT_EQ(format.GetNumChans(), channels);
  EXPECT_EQ(format.GetCodecParameters(), nullptr);
}

// A member without braces around it: the tests put it last in an object, after a comma, and close
// the object themselves. Its presence makes the reader take the current form and not the legacy
// one.
constexpr const wchar_t* kCurrentVersion = LR"("Version": {"BuildVersion": "v1.0.0", "BuildDate": "Jan  5 2025"})";

TEST(IngestConfigRecord, WrittenAndReadBackEqualWithOneBasedRangesInText) {
  IngestConfig config;
  config.ResetToDefaults();
  config.NumRtpChannels = 3;
  config.RecordQueueSizeMs = 40;
  config.StretchBufType = StretchBufferType::DD;
  // Held zero-based and written one higher at both ends: {4, 7} becomes 5 to 8, and the single
  // channel {2, 2} becomes 3 to 3.
  config.InputChannelRangeArray = {{0, 1}, {4, 7}};
  config.OutputChannelRangeArray = {{2, 2}};
  config.Version = {L"v1.2.3", L"Feb 11 2025", L"hw", L"fp"};
  config.RtpSyncProtocolVersion = 0;

  JSON::Value json;
  // The value starts as a string to check that ToJson turns it into an object, whatever it held
  // before.
  json.SetString(L"old content");
  config.ToJson(json);
  const std::wstring text = json.ToString();
  EXPECT_NE(text.find(LR"("InputChannelRangeArray":[{"Begin":1,"End":2},{"Begin":5,"End":8}])"), std::wstring::npos)
      << text;
  EXPECT_NE(text.find(LR"("StretchBufType":"DD")"), std::wstring::npos) << text;
  EXPECT_NE(text.find(LR"("CustomCaptureFormat":{"CodecType":"PCM32Float","NumChans":1,"SampleFreq":16000})"),
            std::wstring::npos)
      << text;
  EXPECT_EQ(RoundTrip(config), config);
}

TEST(IngestConfigRecord, ResetToDefaultsMakesIdAndFormatsAndKeepsVersion) {
  IngestConfig config;
  // Members are first moved off their defaults, so that a reset that skips one of them is noticed.
  // The two that must survive it, the version and the protocol version, are set as well.
  config.NumRtpChannels = 8;
  config.PlaybackQueueSizeMs = 7;
  config.StretchBufType = StretchBufferType::Bypass;
  config.InputChannelRangeArray = {{1, 2}};
  config.Version.BuildVersion = L"v9";
  config.RtpSyncProtocolVersion = 0;
  config.ResetToDefaults();
  // 7 characters of "INGEST#" and 8 hexadecimal digits in upper case; ASSERT, because substr and
  // the search below count on the length.
  ASSERT_EQ(config.Id.size(), 15u);
  EXPECT_EQ(config.Id.substr(0, 7), L"INGEST#");
  EXPECT_EQ(config.Id.find_first_not_of(L"0123456789ABCDEF", 7), std::wstring::npos) << config.Id;
  EXPECT_EQ(config.NumRtpChannels, 1u);
  ExpectFormat(config.CustomCaptureFormat, AudioCodecType::PCM32Float, 16000, 1);
  ExpectFormat(config.CustomPlaybackFormat, AudioCodecType::PCM32Float, 16000, 1);
  EXPECT_EQ(config.RecordQueueSizeMs, 100u);
  EXPECT_EQ(config.PlaybackQueueSizeMs, 100u);
  EXPECT_EQ(config.StretchBufType, StretchBufferType::Soxr);
  EXPECT_TRUE(config.InputChannelRangeArray.empty());
  EXPECT_EQ(config.Version.BuildVersion, L"v9");
  // Kept like the version: 0 stays 0, although a stored record without this member reads as 1.
  EXPECT_EQ(config.RtpSyncProtocolVersion, 0u);

  IngestConfig other;
  other.ResetToDefaults();
  EXPECT_NE(other.Id, config.Id);
}

TEST(IngestConfigRecord, LegacyFormWithChannelCountsReadsAsPcm32Float) {
  IngestConfig config;
  // Without physical counts the server's count of 2 serves three places: the RTP channels and both
  // custom formats. The one sample rate also goes to both formats.
  EXPECT_TRUE(Read(LR"({"Id": "I1", "IngestSampleRate": 44100, "NumIngestChannels": {"NumServerChannels": 2}})", config));
  EXPECT_EQ(config.Id, L"I1");
  EXPECT_EQ(config.NumRtpChannels, 2u);
  ExpectFormat(config.CustomCaptureFormat, AudioCodecType::PCM32Float, 44100, 2);
  ExpectFormat(config.CustomPlaybackFormat, AudioCodecType::PCM32Float, 44100, 2);

  // Physical counts take precedence for the formats, 4 for capture and 6 for playback. No
  // "IngestSampleRate" here means 48000, not the 16000 that ResetToDefaults uses.
  EXPECT_TRUE(Read(LR"({"NumIngestChannels": {"NumServerChannels": 2, "NumPhysicalInputChannels": 4,
                        "NumPhysicalOutputChannels": 6}})",
                   config));
  ExpectFormat(config.CustomCaptureFormat, AudioCodecType::PCM32Float, 48000, 4);
  ExpectFormat(config.CustomPlaybackFormat, AudioCodecType::PCM32Float, 48000, 6);
}

TEST(IngestConfigRecord, LegacyFormWithoutChannelCountsFallsBackAndReadsFalse) {
  IngestConfig config;
  // "NumRtpChannels" belongs to the current form, so its 5 is not read without a "Version". The
  // reader returns false but still leaves a filled record, with one channel at 48000.
  EXPECT_FALSE(Read(LR"({"Id": "I1", "NumRtpChannels": 5})", config));
  EXPECT_EQ(config.NumRtpChannels, 1u);
  ExpectFormat(config.CustomCaptureFormat, AudioCodecType::PCM32Float, 48000, 1);
  ExpectFormat(config.CustomPlaybackFormat, AudioCodecType::PCM32Float, 48000, 1);
}

TEST(IngestConfigRecord, CurrentFormReadsPresentFormatsAndKeepsAbsentOnes) {
  IngestConfig config;
  // Only playback is given. The absent capture format stays undefined with rate 0 and 0 channels;
  // it gets neither the legacy form's 48000 nor the 16000 of ResetToDefaults.
  EXPECT_TRUE(Read(std::wstring(LR"({"NumRtpChannels": 2, "CustomPlaybackFormat": {"CodecType": "PCM32Float",
                                    "SampleFreq": 8000, "NumChans": 1}, )") +
                       kCurrentVersion + L"}",
                   config));
  EXPECT_EQ(config.NumRtpChannels, 2u);
  ExpectFormat(config.CustomPlaybackFormat, AudioCodecType::PCM32Float, 8000, 1);
  ExpectFormat(config.CustomCaptureFormat, AudioCodecType::Undefined, 0, 0);  // absent: default
}

TEST(IngestConfigRecord, MemberFallbacks) {
  IngestConfig config;
  const std::wstring tail = std::wstring(kCurrentVersion) + L"}";
  // A name that is not known and a name that is absent give different results: "Elastic" reads as
  // Default, no member at all as Soxr.
  EXPECT_TRUE(Read(LR"({"StretchBufType": "Elastic", )" + tail, config));
  EXPECT_EQ(config.StretchBufType, StretchBufferType::Default);
  EXPECT_TRUE(Read(L"{" + tail, config));
  EXPECT_EQ(config.StretchBufType, StretchBufferType::Soxr);
  EXPECT_EQ(config.RecordQueueSizeMs, 100u);
  EXPECT_EQ(config.RtpSyncProtocolVersion, 1u);
  EXPECT_EQ(config.Version.HwFirmware, L"");

  // A range element without "Begin", or with "Begin": 0, reads as -1.
  EXPECT_TRUE(Read(LR"({"InputChannelRangeArray": [{"End": 3}, {"Begin": 0, "End": 1}], )" + tail, config));
  ASSERT_EQ(config.InputChannelRangeArray.size(), 2u);
  // Both ends lose one on reading, and an absent "Begin" counts as 0: {"End": 3} gives 0 - 1 = -1
  // and 3 - 1 = 2.
  EXPECT_EQ(config.InputChannelRangeArray[0].ToPair(), std::make_pair(-1, 2));
  EXPECT_EQ(config.InputChannelRangeArray[1].ToPair(), std::make_pair(-1, 0));
}

// The stored entry of `type` holding `value` (JSON text), as a record file holds it.
std::string Entry(const std::wstring& type, const std::wstring& value) {
  return WideToUtf8(L"{\"key\":\"" + type + L"\",\"type\":\"" + type + L"\",\"value\":" + value + L"}");
}

// The record, written by its writer into an entry, decodes back equal.
template <typename RecordValue, typename Record>
void ExpectTakenBackEqual(const std::wstring& type, const Record& record) {
  SCOPED_TRACE(WideToUtf8(type));
  JSON::Value json;
  record.ToJson(json);
  // The record goes through the text and not just the JSON value, so the way numbers and strings
  // are written out is covered too.
  const std::shared_ptr<const Storage::ValueBase> value = Storage::ValueFromEntryText(Entry(type, json.ToString()));
  const auto taken = std::dynamic_pointer_cast<const RecordValue>(value);
  // Null means either that the entry was refused or that it decoded to another value type. ASSERT
  // ends just this helper; the caller's next record is still checked.
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->GetRecord(), record);
}

// A stored record is taken only when every member that is present is of its type and in its
// range, at any depth: one that is not is refused as a whole, never taken with a default in
// its place (a port 70000 stored as 0 leaves a server unreachable).
TEST(IngestRecordEntries, RefusedForAPresentMemberOfTheWrongTypeOrOutOfRange) {
  const std::wstring tail = std::wstring(kCurrentVersion) + L"}";
  // Valid counts of the legacy form, so that in a row using them the other member is the one
  // reason for the refusal.
  const std::wstring legacyCounts = LR"("NumIngestChannels": {"NumServerChannels": 2})";
  // Several numbers lie just past a limit: 4294967296 is one more than 32 unsigned bits hold, and
  // an "End" of 2147483649 would be kept as 2147483648, one more than a 32-bit int holds. A
  // "Begin" of -1 is refused, although 0, which reads as -1, is taken.
  const std::pair<const wchar_t*, std::wstring> cases[] = {
      {L"IngestConfig", LR"({"NumRtpChannels": "x", "Id": "I", )" + tail},
      {L"IngestConfig", LR"({"NumRtpChannels": -1, )" + tail},
      {L"IngestConfig", LR"({"Id": 3, )" + tail},
      {L"IngestConfig", LR"({"RecordQueueSizeMs": 4294967296, )" + tail},
      {L"IngestConfig", LR"({"PlaybackQueueSizeMs": 1.5, )" + tail},
      {L"IngestConfig", LR"({"StretchBufType": 2, )" + tail},
      {L"IngestConfig", LR"({"RtpSyncProtocolVersion": true, )" + tail},
      {L"IngestConfig", LR"({"CustomCaptureFormat": {"CodecType": "PCM32Float", "SampleFreq": -1, "NumChans": 1}, )" + tail},
      {L"IngestConfig", LR"({"CustomPlaybackFormat": {"CodecType": 15}, )" + tail},
      {L"IngestConfig", LR"({"CustomPlaybackFormat": {"CodecType": "PCM32Float", "CodecPars": 7}, )" + tail},
      {L"IngestConfig", LR"({"CustomCaptureFormat": 5, )" + tail},
      {L"IngestConfig", LR"({"InputChannelRangeArray": [{"Begin": -1, "End": 2}], )" + tail},
      {L"IngestConfig", LR"({"InputChannelRangeArray": [{"Begin": 1, "End": 2147483649}], )" + tail},
      {L"IngestConfig", LR"({"OutputChannelRangeArray": [{"Begin": 1, "End": 2}, 7], )" + tail},
      {L"IngestConfig", LR"({"OutputChannelRangeArray": {}, )" + tail},
      {L"IngestConfig", LR"({"Version": {"BuildVersion": "v1", "HwFirmware": 5}})"},
      {L"IngestConfig", LR"({"Version": "v1", )" + legacyCounts + L"}"},
      {L"IngestConfig", LR"({"NumIngestChannels": {"NumServerChannels": -1}})"},
      {L"IngestConfig", LR"({"NumIngestChannels": {"NumPhysicalOutputChannels": "2"}})"},
      {L"IngestConfig", LR"({"NumIngestChannels": 2})"},
      {L"IngestConfig", LR"({"IngestSampleRate": -44100, )" + legacyCounts + L"}"},
      {L"IngestConfig", L"[]"},
      {L"IngestConnectionInfo", LR"({"ServerTcpPortB": 70000})"},
      {L"IngestConnectionInfo", LR"({"SelfRtpPort": -1})"},
      {L"IngestConnectionInfo", LR"({"ServerIpAddrA1": 10})"},
      {L"IngestConnectionInfo", LR"({"ServerSecureTcpA": "yes"})"},
      {L"IngestDebugData", LR"({"LogAudioInput": "true"})"},
      {L"IngestDebugData", LR"({"AudioLogPath": {}})"},
      {L"IngestDebugData", LR"({"AudioLogCodec": 24})"},
      {L"IngestUserPreferences", LR"({"InputAudioDevice": "Default"})"},
      {L"IngestUserPreferences", LR"({"OutputAudioDevice": {"Name": 7, "Type": "Playback", "DriverType": "Platform"}})"},
      {L"IngestUserPreferences", LR"({"OutputAudioDevice": {"Name": "Out", "Type": 2, "DriverType": "Platform"}})"},
  };
  for (const auto& [type, value] : cases) {
    // Only the refusal is checked here, not its text, so a row should have one wrong member only;
    // a second would hide that the first is no longer noticed.
    EXPECT_EQ(Storage::ValueFromEntryText(Entry(type, value)), nullptr) << type << L" " << value;
  }
}

// What stays taken: absent members (older files), names that name nothing (their fallbacks),
// the edges of each range, the legacy form with its counts.
TEST(IngestRecordEntries, TakenWithAbsentMembersUnknownNamesAndValuesAtTheirLimits) {
  const std::wstring tail = std::wstring(kCurrentVersion) + L"}";
  // An "End" of 2147483648 still fits, because it is held as 2147483647, the largest 32-bit int;
  // 65535 is the largest port. A sample rate without a channel count passes as well, since an
  // absent member is no reason to refuse.
  const std::pair<const wchar_t*, std::wstring> cases[] = {
      {L"IngestConfig", L"{" + tail},
      {L"IngestConfig", LR"({"StretchBufType": "Elastic", "NumRtpChannels": 256, )" + tail},
      {L"IngestConfig", LR"({"CustomCaptureFormat": {"CodecType": "pcm", "SampleFreq": 192000}, )" + tail},
      {L"IngestConfig", LR"({"InputChannelRangeArray": [{"End": 2147483648}, {"Begin": 0}], )" + tail},
      {L"IngestConfig", LR"({"IngestSampleRate": 44100, "NumIngestChannels": {"NumServerChannels": 1}})"},
      {L"IngestConnectionInfo", LR"({"SelfRtpPort": 0, "ServerTcpPortA": 65535})"},
      {L"IngestDebugData", LR"({"AudioLogCodec": "MP4"})"},
      {L"IngestUserPreferences", LR"({"InputAudioDevice": {"Name": "Mic", "Type": "capture"}})"},
  };
  for (const auto& [type, value] : cases) {
    EXPECT_NE(Storage::ValueFromEntryText(Entry(type, value)), nullptr) << type << L" " << value;
  }
}

// The numbers a stream or a device is sized from are read within the bounds that a server's
// values are checked against: a stored record with one beyond them is refused, as a server's
// message would be, and not taken to stream nothing (0 channels, a queue of 0 ms) or to size
// buffers beyond what the audio path takes; the bounds themselves are taken.
TEST(IngestRecordEntries, NumbersThatSizeTheStreamAreTakenOnlyWithinTheServersBounds) {
  const std::wstring tail = std::wstring(kCurrentVersion) + L"}";
  // The one text for each refusal in the table: it names the record type, not the member, so it
  // does not tell which value was refused.
  const std::wstring refusal =
      L"its \"value\" does not read as a record of type 'IngestConfig': a member is of another type or out of "
      L"its range";
  // Makes the front part of an object, with its opening brace and a closing comma, so that tail
  // completes it. Rate and channels are passed as text, to be put into the JSON unchanged.
  const auto format = [](const wchar_t* key, const wchar_t* rate, const wchar_t* channels) {
    return std::wstring(L"{\"") + key + LR"(": {"CodecType": "PCM32Float", "SampleFreq": )" + rate +
           LR"(, "NumChans": )" + channels + L"}, ";
  };
  // The rows stand on both sides of each bound: 1 to 256 channels, 1 to 10000 ms of queue, 8000 to
  // 192000 Hz. A rate of 0 or 0 channels beside a proper other value is refused; the two zeros
  // together, with an undefined codec, are taken as no custom format.
  const struct {
    std::wstring value;
    bool taken;
  } cases[] = {
      {LR"({"NumRtpChannels": 0, )" + tail, false},
      {LR"({"NumRtpChannels": 1, )" + tail, true},
      {LR"({"NumRtpChannels": 256, )" + tail, true},
      {LR"({"NumRtpChannels": 257, )" + tail, false},
      {LR"({"NumRtpChannels": 100000, )" + tail, false},
      {LR"({"NumRtpChannels": 4294967295, )" + tail, false},
      {LR"({"RecordQueueSizeMs": 4294967295, )" + tail, false},
      {LR"({"RecordQueueSizeMs": 0, )" + tail, false},
      {LR"({"RecordQueueSizeMs": 1, "PlaybackQueueSizeMs": 10000, )" + tail, true},
      {LR"({"PlaybackQueueSizeMs": 10001, )" + tail, false},
      {LR"({"PlaybackQueueSizeMs": 0, )" + tail, false},
      {format(L"CustomCaptureFormat", L"4294967295", L"1") + tail, false},
      {format(L"CustomCaptureFormat", L"7999", L"1") + tail, false},
      {format(L"CustomCaptureFormat", L"8000", L"1") + tail, true},
      {format(L"CustomCaptureFormat", L"192000", L"256") + tail, true},
      {format(L"CustomCaptureFormat", L"192001", L"2") + tail, false},
      {format(L"CustomPlaybackFormat", L"48000", L"0") + tail, false},
      {format(L"CustomPlaybackFormat", L"0", L"2") + tail, false},
      // No rate and no channels: what the record writes for no custom format.
      {LR"({"CustomPlaybackFormat": {"CodecType": "Undefined", "SampleFreq": 0, "NumChans": 0}, )" + tail, true},
      {format(L"CustomPlaybackFormat", L"48000", L"257") + tail, false},
      // The legacy form's rate and counts make the same formats and channel count.
      {LR"({"NumIngestChannels": {"NumServerChannels": 0}})", false},
      {LR"({"NumIngestChannels": {"NumServerChannels": 100000}})", false},
      {LR"({"NumIngestChannels": {"NumServerChannels": 2, "NumPhysicalInputChannels": 0}})", false},
      {LR"({"NumIngestChannels": {"NumServerChannels": 2, "NumPhysicalOutputChannels": 257}})", false},
      {LR"({"IngestSampleRate": 4294967295, "NumIngestChannels": {"NumServerChannels": 2}})", false},
      {LR"({"IngestSampleRate": 8000, "NumIngestChannels": {"NumServerChannels": 256,
            "NumPhysicalInputChannels": 1, "NumPhysicalOutputChannels": 256}})",
       true},
  };
  for (const auto& c : cases) {
    const Storage::DecodedEntry decoded = Storage::DecodeEntryText(Entry(L"IngestConfig", c.value));
    EXPECT_EQ(decoded.value != nullptr, c.taken) << c.value;
    EXPECT_EQ(decoded.refusal, c.taken ? L"" : refusal) << c.value;
  }
}

// Each record as its writer writes it is taken back, equal.
TEST(IngestRecordEntries, WrittenRecordsAreTakenBackEqual) {
  IngestConfig config;
  config.ResetToDefaults();
  config.CustomPlaybackFormat.Set(AudioCodecType::PCM16Fixed, 8000, 2, nullptr);
  // The extremes of a range: -1 is written as "Begin": 0, and 2147483647 as "End": 2147483648,
  // which no longer fits a 32-bit int, so the writer must add the one in a wider type.
  config.InputChannelRangeArray = {{-1, 0}, {3, 2147483647}};
  config.Version = {L"v1.2.3", L"Feb 11 2025", L"hw", L"fp"};
  IngestConnectionInfo info;
  info.ResetToDefaults();
  info.ServerTcpPortB = 65535;
  QorIngest::IngestDebugData debug;
  debug.LogAudioOutput = true;
  debug.AudioLogPath = L"/logs";
  // An undefined codec needs a written form that the decoder accepts and reads back as undefined,
  // not as the MP3 of an absent member.
  debug.AudioLogCodec = AudioCodecType::Undefined;
  QorIngest::UserPreferences preferences;
  preferences.InputAudioDevice = {L"Line In", AudioDeviceDirection::Capture, AudioDriverType::ASIO};

  ExpectTakenBackEqual<QorIngest::IngestConfigValue>(L"IngestConfig", config);
  // A record read without custom formats, written back as the brain stamps its version.
  IngestConfig withoutFormats;
  // Its formats stay at rate 0 and 0 channels, outside the bounds for a stream. If the decoder
  // refused that pair, a record that the brain had stamped and stored would not be taken at the
  // next start.
  withoutFormats.Id = L"I1";
  withoutFormats.Version.BuildVersion = L"v1.2.3";
  ExpectTakenBackEqual<QorIngest::IngestConfigValue>(L"IngestConfig", withoutFormats);
  ExpectTakenBackEqual<QorIngest::IngestConnectionInfoValue>(L"IngestConnectionInfo", info);
  ExpectTakenBackEqual<QorIngest::IngestDebugDataValue>(L"IngestDebugData", debug);
  ExpectTakenBackEqual<QorIngest::UserPreferencesValue>(L"IngestUserPreferences", preferences);
}

TEST(IngestConnectionInfoRecord, AbsentTlsFlagReadsOffWhileNewRecordHasItOn) {
  IngestConnectionInfo info;
  EXPECT_TRUE(info.ServerSecureTcpA);
  // A new record has the flag on, so the reader itself must turn it off when the member is absent;
  // leaving the member alone would switch TLS on for a record stored without it.
  EXPECT_TRUE(Read(LR"({"ServerSecureTcpB": true, "ServerIpAddrA1": "10.0.0.1"})", info));
  EXPECT_FALSE(info.ServerSecureTcpA);
  EXPECT_TRUE(info.ServerSecureTcpB);
  EXPECT_EQ(info.SelfRtpPort, 0);
  EXPECT_EQ(info.ServerIpAddrA1, L"10.0.0.1");
}

TEST(IngestConnectionInfoRecord, ResetToDefaultsAndEquality) {
  IngestConnectionInfo info;
  info.SelfIpAddr2 = L"x";
  info.ServerSecureTcpB = false;
  info.ResetToDefaults();
  EXPECT_EQ(info.SelfIpAddr1, L"127.0.0.1");
  EXPECT_EQ(info.SelfIpAddr2, L"");
  EXPECT_EQ(info.SelfRtpPort, 16777);
  EXPECT_EQ(info.ServerIpAddrA1, L"127.0.0.1");
  EXPECT_EQ(info.ServerTcpPortA, 15352);
  EXPECT_EQ(info.ServerIpAddrB1, L"127.0.0.3");
  EXPECT_EQ(info.ServerTcpPortB, 15352);
  EXPECT_TRUE(info.ServerSecureTcpA && info.ServerSecureTcpB);
  EXPECT_EQ(RoundTrip(info), info);
  IngestConnectionInfo other = info;
  other.ServerIpAddrB2 = L"127.0.0.4";
  EXPECT_FALSE(other == info);
}

TEST(IngestStateInfoRecord, OneConnectedLinkMakesServerAndOverallConnected) {
  IngestStateInfo state;
  // The stored "Disconnected" is overruled: the reader works out the states of the servers and the
  // overall state from the four links, and A0 alone makes A and the whole connected.
  EXPECT_TRUE(Read(LR"({"ConnectionStateA0": "Connected", "OverallConnState": "Disconnected"})", state));
  EXPECT_EQ(state.ConnectionStateA0, ConnectionState::Connected);
  EXPECT_EQ(state.ConnectionStateA1, ConnectionState::Disconnected);
  EXPECT_EQ(state.ConnectionStateB0, ConnectionState::Disconnected);
  EXPECT_EQ(state.ConnectionStateB1, ConnectionState::Disconnected);
  EXPECT_EQ(state.ConnectionStateA, ConnectionState::Connected);
  EXPECT_EQ(state.ConnectionStateB, ConnectionState::Disconnected);
  EXPECT_EQ(state.OverallConnState, ConnectionState::Connected);
  EXPECT_EQ(state.ActiveServer, Redundancy::ServerId::A);
  EXPECT_EQ(state.RtpIoSyncParams, Network::RtpIoSyncParams::DefaultForDeviceType(DeviceType::Ingest));
  EXPECT_EQ(state.StreamingProtocol, StreamingProtocol::RtpOverUdp);
  EXPECT_EQ(state.rtp_queue_params, Network::RtpQueueParams());

  EXPECT_TRUE(Read(LR"({"ConnectionStateB1": "Up", "ActiveServer": "b", "StreamingProtocol": "RtpOverTcp"})", state));
  // A name that is not known reads as NotConfigured, while an absent one above read as
  // Disconnected. Neither counts as connected, so the overall state is Disconnected.
  EXPECT_EQ(state.ConnectionStateB1, ConnectionState::NotConfigured);
  EXPECT_EQ(state.OverallConnState, ConnectionState::Disconnected);
  EXPECT_EQ(state.ActiveServer, Redundancy::ServerId::A);
  EXPECT_EQ(state.StreamingProtocol, StreamingProtocol::RtpOverTcp);
}

TEST(IngestStateInfoRecord, PeerMembersArePresentOnlyWhenRead) {
  IngestStateInfo state;
  // Once the "RtpA" object is there, a port missing from it is unset; RtpB, whose whole object is
  // missing, keeps its port 0.
  EXPECT_TRUE(Read(LR"({"RtpA": {"PeerRtpIpAddr0": "10.1.1.1"}})", state));
  EXPECT_EQ(state.RtpA.PeerRtpIpAddr0, L"10.1.1.1");
  EXPECT_FALSE(state.RtpA.PeerRtpPort.has_value());
  EXPECT_FALSE(state.RtpA.PeerRtpIpAddr1.has_value());
  EXPECT_EQ(state.RtpB.PeerRtpPort, uint16_t{0});  // absent peer keeps the new record's port
  JSON::Value json;
  state.ToJson(json);
  // Unset members are left out of the text, not written as null or 0, so reading it again gives
  // the same unset members.
  EXPECT_NE(json.ToString().find(LR"("RtpA":{"PeerRtpIpAddr0":"10.1.1.1"})"), std::wstring::npos) << json.ToString();
}

TEST(IngestStateInfoRecord, WrittenAndReadBackEqual) {
  IngestStateInfo state;
  state.guid = L"g-1";
  state.ConnectionStateB1 = ConnectionState::Connected;
  // Fills in the server and overall states from the links. The reader does the same, and these
  // states count in the equality, so without this call the record read back would differ.
  state.UpdateServerStates();
  state.ActiveServer = Redundancy::ServerId::B;
  state.RtpB.PeerRtpIpAddr1 = L"10.0.0.9";
  state.RtpB.PeerRtpPort = 5004;
  state.RtpFormat.Set(AudioCodecType::PCM32Float, 48000, 2, nullptr);
  state.StreamingProtocol = StreamingProtocol::RtpOverTcp;
  state.rtp_queue_params.RecvDelay = 20;
  state.RtpAudioPacketLengthMs = 5;
  state.InputGains = {0.5f, 1.0f};
  state.OutputGains = {2.0f};
  const IngestStateInfo back = RoundTrip(state);
  EXPECT_EQ(back, state);
  EXPECT_EQ(back.OverallConnState, ConnectionState::Connected);
  EXPECT_EQ(back.RtpIoSyncParams, state.RtpIoSyncParams);
}

TEST(IngestStateInfoRecord, ActivePeerWhileConnected) {
  IngestStateInfo state;
  EXPECT_EQ(state.GetActiveRtpPeer(), nullptr);
  state.ActiveServer = Redundancy::ServerId::B;
  EXPECT_EQ(state.GetActiveRtpPeer(), nullptr);  // disconnected, whatever the active server
  // One link to A is enough even though B is active: the overall state decides whether there is a
  // peer, and the active server then decides which.
  state.ConnectionStateA1 = ConnectionState::Connected;
  state.UpdateServerStates();
  EXPECT_EQ(state.GetActiveRtpPeer(), &state.RtpB);
  state.ActiveServer = Redundancy::ServerId::A;
  EXPECT_EQ(state.GetActiveRtpPeer(), &state.RtpA);
  // 7 names no server; the result is RtpB, as for B, and not null.
  state.ActiveServer = static_cast<Redundancy::ServerId>(7);
  EXPECT_EQ(state.GetActiveRtpPeer(), &state.RtpB);
}

TEST(IngestStateInfoRecord, EqualityIgnoresOnlySyncParams) {
  const IngestStateInfo base;
  IngestStateInfo other;
  other.RtpIoSyncParams = {RtpIoSyncScheme::PtpOn, RtpIoResamplerType::Soxr};
  EXPECT_TRUE(other == base);

  auto differs = [&base](auto change) {
    // A fresh record for each change, so one difference cannot stand in for another.
    IngestStateInfo changed;
    change(changed);
    return !(changed == base);
  };
  EXPECT_TRUE(differs([](IngestStateInfo& s) { s.guid = L"x"; }));
  EXPECT_TRUE(differs([](IngestStateInfo& s) { s.OverallConnState = ConnectionState::Connected; }));
  EXPECT_TRUE(differs([](IngestStateInfo& s) { s.ConnectionStateA = ConnectionState::Connected; }));
  EXPECT_TRUE(differs([](IngestStateInfo& s) { s.ConnectionStateB0 = ConnectionState::Connected; }));
  EXPECT_TRUE(differs([](IngestStateInfo& s) { s.ActiveServer = Redundancy::ServerId::B; }));
  EXPECT_TRUE(differs([](IngestStateInfo& s) { s.RtpA.PeerRtpPort.reset(); }));
  EXPECT_TRUE(differs([](IngestStateInfo& s) { s.RtpB.PeerRtpIpAddr0 = L""; }));
  EXPECT_TRUE(differs([](IngestStateInfo& s) { s.RtpFormat.SetSampleFreq(8000); }));
  EXPECT_TRUE(differs([](IngestStateInfo& s) { s.StreamingProtocol = StreamingProtocol::RtpOverTcp; }));
  EXPECT_TRUE(differs([](IngestStateInfo& s) { s.rtp_queue_params.StretchBufferParams.Args = L"a"; }));
  EXPECT_TRUE(differs([](IngestStateInfo& s) { s.RtpAudioPacketLengthMs = 2; }));
  EXPECT_TRUE(differs([](IngestStateInfo& s) { s.InputGains = {1.0f}; }));
  EXPECT_TRUE(differs([](IngestStateInfo& s) { s.OutputGains = {1.0f}; }));
}

TEST(IngestDebugDataRecord, CodecByNameWithMp3WhenAbsent) {
  QorIngest::IngestDebugData data;
  JSON::Value json;
  data.ToJson(json);
  EXPECT_EQ(json.ToString(),
            LR"({"AudioLogCodec":"MP3","AudioLogPath":"","LogAudioInput":false,"LogAudioOutput":false,"LoopBackAudio":false})");
  EXPECT_TRUE(Read(LR"({"LogAudioInput": true, "AudioLogPath": "/a"})", data));
  EXPECT_TRUE(data.LogAudioInput);
  EXPECT_EQ(data.AudioLogCodec, AudioCodecType::MP3);
  // An unknown name does not fall back to MP3 as an absent member does: it reads as Undefined.
  EXPECT_TRUE(Read(LR"({"AudioLogCodec": "MP4"})", data));
  EXPECT_EQ(data.AudioLogCodec, AudioCodecType::Undefined);
}

TEST(IngestRecordTypes, RegisteredWithTheirPersistence) {
  // The state record is the one that is not persistent: links and gains of one run are not carried
  // into the next.
  const std::pair<const wchar_t*, bool> types[] = {{L"IngestConfig", true},
                                                   {L"IngestConnectionInfo", true},
                                                   {L"IngestDebugData", true},
                                                   {L"IngestStateInfo", false}};
  for (const auto& [name, persistent] : types) {
    auto value = Storage::ValueTypeRegistry::Create(name);
    ASSERT_NE(value, nullptr) << name;
    EXPECT_EQ(value->GetTypeName(), name);
    EXPECT_EQ(value->IsPersistent(), persistent) << name;
  }
}

}  // namespace
