// The ingest's records: JSON forms written and read back, the legacy configuration form, the
// fallbacks of absent and broken members, the derived link states, the active RTP peer,
// equality and the reset defaults.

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
#include "storage/entry_codec.h"
#include "storage/value_type_registry.h"

namespace {

using media::AudioCodecType;
using QorIngest::IngestConfig;
using QorIngest::IngestConnectionInfo;
using QorIngest::IngestStateInfo;

JSON::Value Parse(const std::wstring& text) {
  JSON::Value json;
  EXPECT_TRUE(JSON::ParseText(text, json)) << text;
  return json;
}

// Reads `text` into a fresh record, as the storage does; returns the reader's result.
template <typename Record>
bool Read(const std::wstring& text, Record& record) {
  record = Record();
  return record.FromJson(Parse(text));
}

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

constexpr const wchar_t* kCurrentVersion = LR"("Version": {"BuildVersion": "v1.0.0", "BuildDate": "Jan  5 2025"})";

TEST(IngestConfigRecord, WrittenAndReadBackEqualWithOneBasedRangesInText) {
  IngestConfig config;
  config.ResetToDefaults();
  config.NumRtpChannels = 3;
  config.RecordQueueSizeMs = 40;
  config.StretchBufType = StretchBufferType::DD;
  config.InputChannelRangeArray = {{0, 1}, {4, 7}};
  config.OutputChannelRangeArray = {{2, 2}};
  config.Version = {L"v1.2.3", L"Feb 11 2025", L"hw", L"fp"};
  config.RtpSyncProtocolVersion = 0;

  JSON::Value json;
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
  config.NumRtpChannels = 8;
  config.PlaybackQueueSizeMs = 7;
  config.StretchBufType = StretchBufferType::Bypass;
  config.InputChannelRangeArray = {{1, 2}};
  config.Version.BuildVersion = L"v9";
  config.RtpSyncProtocolVersion = 0;
  config.ResetToDefaults();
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
  EXPECT_EQ(config.RtpSyncProtocolVersion, 0u);

  IngestConfig other;
  other.ResetToDefaults();
  EXPECT_NE(other.Id, config.Id);
}

TEST(IngestConfigRecord, LegacyFormWithChannelCountsReadsAsPcm32Float) {
  IngestConfig config;
  EXPECT_TRUE(Read(LR"({"Id": "I1", "IngestSampleRate": 44100, "NumIngestChannels": {"NumServerChannels": 2}})", config));
  EXPECT_EQ(config.Id, L"I1");
  EXPECT_EQ(config.NumRtpChannels, 2u);
  ExpectFormat(config.CustomCaptureFormat, AudioCodecType::PCM32Float, 44100, 2);
  ExpectFormat(config.CustomPlaybackFormat, AudioCodecType::PCM32Float, 44100, 2);

  EXPECT_TRUE(Read(LR"({"NumIngestChannels": {"NumServerChannels": 2, "NumPhysicalInputChannels": 4,
                        "NumPhysicalOutputChannels": 6}})",
                   config));
  ExpectFormat(config.CustomCaptureFormat, AudioCodecType::PCM32Float, 48000, 4);
  ExpectFormat(config.CustomPlaybackFormat, AudioCodecType::PCM32Float, 48000, 6);
}

TEST(IngestConfigRecord, LegacyFormWithoutChannelCountsFallsBackAndReadsFalse) {
  IngestConfig config;
  EXPECT_FALSE(Read(LR"({"Id": "I1", "NumRtpChannels": 5})", config));
  EXPECT_EQ(config.NumRtpChannels, 1u);
  ExpectFormat(config.CustomCaptureFormat, AudioCodecType::PCM32Float, 48000, 1);
  ExpectFormat(config.CustomPlaybackFormat, AudioCodecType::PCM32Float, 48000, 1);
}

TEST(IngestConfigRecord, CurrentFormReadsPresentFormatsAndKeepsAbsentOnes) {
  IngestConfig config;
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
  EXPECT_TRUE(Read(LR"({"StretchBufType": "Elastic", )" + tail, config));
  EXPECT_EQ(config.StretchBufType, StretchBufferType::Default);
  EXPECT_TRUE(Read(L"{" + tail, config));
  EXPECT_EQ(config.StretchBufType, StretchBufferType::Soxr);
  EXPECT_EQ(config.RecordQueueSizeMs, 100u);
  EXPECT_EQ(config.RtpSyncProtocolVersion, 1u);
  EXPECT_EQ(config.Version.HwFirmware, L"");

  // A range element without "Begin", or with "Begin": 0, reads as -1; a non-object as -1, -1.
  EXPECT_TRUE(Read(LR"({"InputChannelRangeArray": [{"End": 3}, {"Begin": 0, "End": 1}, 7], )" + tail, config));
  ASSERT_EQ(config.InputChannelRangeArray.size(), 3u);
  EXPECT_EQ(config.InputChannelRangeArray[0].ToPair(), std::make_pair(-1, 2));
  EXPECT_EQ(config.InputChannelRangeArray[1].ToPair(), std::make_pair(-1, 0));
  EXPECT_EQ(config.InputChannelRangeArray[2].ToPair(), std::make_pair(-1, -1));
}

// A range member that is not an array makes the stored entry unreadable; nothing else does.
TEST(IngestConfigRecord, StoredEntryUnreadableOnlyForTheBrokenCases) {
  auto entry = [](const std::wstring& value) {
    return WideToUtf8(L"{\"key\":\"IngestConfig\",\"type\":\"IngestConfig\",\"value\":" + value + L"}");
  };
  const std::wstring tail = std::wstring(kCurrentVersion) + L"}";
  EXPECT_NE(Storage::ValueFromEntryText(entry(L"{\"NumRtpChannels\": \"x\", \"Id\": 3, " + tail)), nullptr);
  EXPECT_EQ(Storage::ValueFromEntryText(entry(L"{\"OutputChannelRangeArray\": {}, " + tail)), nullptr);
  EXPECT_EQ(Storage::ValueFromEntryText(entry(L"{\"Id\": \"I\"}")), nullptr);  // legacy without counts
  auto value = Storage::ValueFromEntryText(entry(L"{\"Id\": \"I\", " + tail));
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(dynamic_cast<const QorIngest::IngestConfigValue&>(*value).Id, L"I");
}

TEST(IngestConnectionInfoRecord, AbsentTlsFlagReadsOffWhileNewRecordHasItOn) {
  IngestConnectionInfo info;
  EXPECT_TRUE(info.ServerSecureTcpA);
  EXPECT_TRUE(Read(LR"({"ServerSecureTcpB": true, "SelfRtpPort": "x", "ServerIpAddrA1": "10.0.0.1"})", info));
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
  EXPECT_EQ(state.ConnectionStateB1, ConnectionState::NotConfigured);
  EXPECT_EQ(state.OverallConnState, ConnectionState::Disconnected);
  EXPECT_EQ(state.ActiveServer, Redundancy::ServerId::A);
  EXPECT_EQ(state.StreamingProtocol, StreamingProtocol::RtpOverTcp);
}

TEST(IngestStateInfoRecord, PeerMembersArePresentOnlyWhenRead) {
  IngestStateInfo state;
  EXPECT_TRUE(Read(LR"({"RtpA": {"PeerRtpIpAddr0": "10.1.1.1"}})", state));
  EXPECT_EQ(state.RtpA.PeerRtpIpAddr0, L"10.1.1.1");
  EXPECT_FALSE(state.RtpA.PeerRtpPort.has_value());
  EXPECT_FALSE(state.RtpA.PeerRtpIpAddr1.has_value());
  EXPECT_EQ(state.RtpB.PeerRtpPort, uint16_t{0});  // absent peer keeps the new record's port
  JSON::Value json;
  state.ToJson(json);
  EXPECT_NE(json.ToString().find(LR"("RtpA":{"PeerRtpIpAddr0":"10.1.1.1"})"), std::wstring::npos) << json.ToString();
}

TEST(IngestStateInfoRecord, WrittenAndReadBackEqual) {
  IngestStateInfo state;
  state.guid = L"g-1";
  state.ConnectionStateB1 = ConnectionState::Connected;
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
  state.ConnectionStateA1 = ConnectionState::Connected;
  state.UpdateServerStates();
  EXPECT_EQ(state.GetActiveRtpPeer(), &state.RtpB);
  state.ActiveServer = Redundancy::ServerId::A;
  EXPECT_EQ(state.GetActiveRtpPeer(), &state.RtpA);
  state.ActiveServer = static_cast<Redundancy::ServerId>(7);
  EXPECT_EQ(state.GetActiveRtpPeer(), &state.RtpB);
}

TEST(IngestStateInfoRecord, EqualityIgnoresOnlySyncParams) {
  const IngestStateInfo base;
  IngestStateInfo other;
  other.RtpIoSyncParams = {RtpIoSyncScheme::PtpOn, RtpIoResamplerType::Soxr};
  EXPECT_TRUE(other == base);

  auto differs = [&base](auto change) {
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
  EXPECT_TRUE(Read(LR"({"AudioLogCodec": "MP4"})", data));
  EXPECT_EQ(data.AudioLogCodec, AudioCodecType::Undefined);
}

TEST(IngestRecordTypes, RegisteredWithTheirPersistence) {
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
