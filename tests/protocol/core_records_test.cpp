// The core records: JSON forms written and read back, the reading rules of each, the stored
// value types and the RTP transport and pipe-name helpers.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/json/json_value.h"
#include "support/counting_debug_log.h"
#include "protocol/core_records/capabilities.h"
#include "protocol/core_records/client_rtp_params.h"
#include "protocol/core_records/connection_info.h"
#include "protocol/core_records/device_version.h"
#include "protocol/stream/rtp_io_sync_params.h"
#include "protocol/stream/rtp_queue_params.h"
#include "protocol/core_records/tcp_audio_pipe_ids.h"
#include "storage/entry_codec.h"
#include "storage/typed_value.h"
#include "support/json_text.h"

namespace {

using Network::RtpIoSyncParams;
using Network::RtpQueueParams;
using Quorvel::Core::Capabilities;
using Quorvel::Core::ClientRtpParams;
using Quorvel::Core::ConnectionInfo;
using Quorvel::Core::DeviceVersion;

using test_support::Parse;
using test_support::Written;

// Reads the record from the text into `record` and gives the reader's result.
template <typename Record>
bool Read(Record& record, std::wstring_view text) {
  return record.FromJson(Parse(text));
}

// Field tables, name tables and the audio format's names work before main: written while this
// unit is initialised.
ClientRtpParams PcmStream() {
  ClientRtpParams params;
  params.RtpFormat.Set(media::AudioCodecType::PCM16Fixed, 48000, 2, nullptr);
  return params;
}
const std::wstring s_earlyStream = Written(PcmStream());

TEST(CoreRecordsTest, WritesDuringStaticInitialisation) {
  EXPECT_EQ(s_earlyStream, Written(PcmStream()));
  EXPECT_NE(s_earlyStream.find(L"\"RtpFormat\":{\"CodecType\":\"PCM16Fixed\",\"NumChans\":2,\"SampleFreq\":48000}"),
            std::wstring::npos)
      << s_earlyStream;
  EXPECT_NE(s_earlyStream.find(L"\"RecvDelay\":5,\"RecvDelayMax\":9"), std::wstring::npos) << s_earlyStream;
}

TEST(CoreRecordsTest, DeviceVersionRoundTripAndDefaults) {
  DeviceVersion version{L"1.2.3", L"2024-05-01", L"hw7", L"fp9"};
  EXPECT_EQ(Written(version),
            L"{\"BuildDate\":\"2024-05-01\",\"BuildVersion\":\"1.2.3\",\"FpFirmware\":\"fp9\",\"HwFirmware\":\"hw7\"}");
  DeviceVersion read;
  EXPECT_TRUE(Read(read, Written(version)));
  EXPECT_EQ(read, version);

  // Missing members read as empty; a mistyped one reads as empty too, and the read says so.
  EXPECT_TRUE(Read(read, L"{\"HwFirmware\":\"x\"}"));
  EXPECT_EQ(read, (DeviceVersion{L"", L"", L"x", L""}));
  EXPECT_FALSE(Read(read, L"{\"BuildVersion\":5,\"HwFirmware\":\"x\"}"));
  EXPECT_EQ(read, (DeviceVersion{L"", L"", L"x", L""}));
}

TEST(CoreRecordsTest, ConnectionInfoRoundTrip) {
  ScopedCountingDebugLog log;
  ConnectionInfo info;
  info.SelfIpAddr1 = L"10.0.0.5";
  info.SelfIpAddr2 = L"10.1.0.5";
  info.SelfRtpPort = 16777;
  info.ServerIpAddrA1 = L"10.0.0.1";
  info.ServerTcpPortA = 15352;
  info.ServerIpAddrB1 = L"10.0.0.2";
  info.ServerIpAddrB2 = L"10.1.0.2";
  info.ServerTcpPortB = 65535;
  info.ServerSecureTcpB = false;
  EXPECT_EQ(Written(info),
            L"{\"SelfIpAddr1\":\"10.0.0.5\",\"SelfIpAddr2\":\"10.1.0.5\",\"SelfRtpPort\":16777,"
            L"\"ServerIpAddrA1\":\"10.0.0.1\",\"ServerIpAddrA2\":\"\",\"ServerIpAddrB1\":\"10.0.0.2\","
            L"\"ServerIpAddrB2\":\"10.1.0.2\",\"ServerSecureTcpA\":true,\"ServerSecureTcpB\":false,"
            L"\"ServerTcpPortA\":15352,\"ServerTcpPortB\":65535}");
  ConnectionInfo read;
  EXPECT_TRUE(Read(read, Written(info)));
  EXPECT_EQ(read, info);
  EXPECT_EQ(log.Log().Count(), 0u);  // both flags present: nothing to warn about

  // A port out of range reads as 0, and the read says so.
  EXPECT_FALSE(Read(read, L"{\"ServerTcpPortA\":70000,\"ServerSecureTcpA\":true,\"ServerSecureTcpB\":true}"));
  EXPECT_EQ(read.ServerTcpPortA, 0);
  EXPECT_EQ(read.ServerIpAddrB1, L"");
}

// A stored version or connection record is taken only when every member present is of its type
// and in its range; one that is not is refused, not taken with a default in its place.
TEST(CoreRecordsTest, StoredEntriesRefusedForAMemberOfTheWrongTypeOrOutOfRange) {
  ScopedCountingDebugLog log;
  auto entry = [](const std::string& type, const std::string& value) {
    return "{\"key\":\"k\",\"type\":\"" + type + "\",\"value\":" + value + "}";
  };
  const std::pair<const char*, const char*> refused[] = {
      {"QorConnectionInfo", "{\"ServerTcpPortB\":70000}"},
      {"QorConnectionInfo", "{\"SelfRtpPort\":-1}"},
      {"QorConnectionInfo", "{\"ServerTcpPortA\":\"15352\"}"},
      {"QorConnectionInfo", "{\"ServerIpAddrB1\":127}"},
      {"QorConnectionInfo", "{\"ServerSecureTcpB\":\"false\"}"},
      {"QorConnectionInfo", "[]"},
      {"DeviceVersion", "{\"BuildVersion\":5}"},
      {"DeviceVersion", "{\"FpFirmware\":{}}"},
  };
  for (const auto& [type, value] : refused) {
    EXPECT_EQ(Storage::ValueFromEntryText(entry(type, value)), nullptr) << type << " " << value;
  }
  const std::pair<const char*, const char*> taken[] = {
      {"QorConnectionInfo", "{}"},
      {"QorConnectionInfo", "{\"SelfRtpPort\":0,\"ServerTcpPortA\":65535,\"ServerSecureTcpA\":false}"},
      {"DeviceVersion", "{\"BuildVersion\":\"3.1\"}"},
  };
  for (const auto& [type, value] : taken) {
    EXPECT_NE(Storage::ValueFromEntryText(entry(type, value)), nullptr) << type << " " << value;
  }
}

// A record stored before the TLS flags existed reads with TLS off, and says which link that is.
TEST(CoreRecordsTest, ConnectionInfoWithoutTlsFlagsWarns) {
  ScopedCountingDebugLog log;
  const ConnectionInfo fresh;
  EXPECT_TRUE(fresh.ServerSecureTcpA);
  EXPECT_TRUE(fresh.ServerSecureTcpB);

  ConnectionInfo read;
  EXPECT_TRUE(Read(read, L"{}"));
  EXPECT_FALSE(read.ServerSecureTcpA);
  EXPECT_FALSE(read.ServerSecureTcpB);
  ASSERT_EQ(log.Log().Count(), 2u);

  log.Log().Clear();
  EXPECT_TRUE(Read(read, L"{\"ServerIpAddrA1\":\"10.0.0.1\",\"ServerIpAddrA2\":\"10.1.0.1\",\"ServerTcpPortA\":15352,"
                         L"\"ServerSecureTcpB\":true}"));
  EXPECT_FALSE(read.ServerSecureTcpA);
  EXPECT_TRUE(read.ServerSecureTcpB);
  const auto lines = log.Log().Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, 0);
  EXPECT_EQ(lines[0].text,
            L"WARNING: connection info has no \"ServerSecureTcpA\": the control link to server A "
            L"(10.0.0.1 / 10.1.0.1, port 15352) runs without TLS");

  // An explicit false is the owner's choice: no warning.
  log.Log().Clear();
  EXPECT_TRUE(Read(read, L"{\"ServerSecureTcpA\":false,\"ServerSecureTcpB\":false}"));
  EXPECT_EQ(log.Log().Count(), 0u);
}

TEST(CoreRecordsTest, Capabilities) {
  Capabilities caps;
  EXPECT_EQ(Written(caps), L"{}");
  EXPECT_TRUE(Read(caps, L"{}"));
  EXPECT_EQ(Written(caps), L"{}");

  caps.RtpOverTcp = true;
  caps.ServiceType = ServiceType::Aes67;
  EXPECT_EQ(Written(caps), L"{\"rtp-over-tcp\":true,\"service-type\":\"Aes67\"}");
  Capabilities read;
  EXPECT_TRUE(Read(read, Written(caps)));
  EXPECT_EQ(read, caps);

  // An absent service keeps what the record held; rtp-over-tcp follows the text.
  EXPECT_TRUE(Read(read, L"{}"));
  EXPECT_EQ(read.RtpOverTcp, std::nullopt);
  EXPECT_EQ(read.ServiceType, ServiceType::Aes67);
  // An unknown service name still marks the service present, as Undefined.
  EXPECT_TRUE(Read(read, L"{\"service-type\":\"Mixer\"}"));
  EXPECT_EQ(read.ServiceType, ServiceType::Undefined);
  // A value without a name writes the empty text.
  read.ServiceType = static_cast<ServiceType>(42);
  EXPECT_EQ(Written(read), L"{\"service-type\":\"\"}");
}

TEST(CoreRecordsTest, RtpQueueParams) {
  RtpQueueParams queue;
  EXPECT_EQ(Written(queue), L"{\"RecvDelay\":15,\"RecvDelayMax\":30,\"StretchBufferParams\":{\"Args\":\"\",\"Type\":\"Default\"}}");

  queue.RecvDelay = 4;
  queue.RecvDelayMax = 12;
  queue.StretchBufferParams = {StretchBufferType::Soxr, L"q=3"};
  RtpQueueParams read;
  EXPECT_TRUE(Read(read, Written(queue)));
  EXPECT_EQ(read, queue);

  // Absent or unreadable delays keep what the record held; the stretch buffer reads afresh.
  EXPECT_TRUE(Read(read, L"{\"RecvDelay\":-1}"));
  EXPECT_EQ(read.RecvDelay, 4u);
  EXPECT_EQ(read.RecvDelayMax, 12u);
  EXPECT_EQ(read.StretchBufferParams, Network::StretchBufferParams{});
  EXPECT_TRUE(Read(read, L"{\"RecvDelayMax\":20,\"StretchBufferParams\":{\"Type\":\"soxr\",\"Args\":\"a\"}}"));
  EXPECT_EQ(read.RecvDelayMax, 20u);
  EXPECT_EQ(read.StretchBufferParams, (Network::StretchBufferParams{StretchBufferType::Default, L"a"}));

  RtpQueueParams other = queue;
  other.StretchBufferParams.Args = L"q=4";
  EXPECT_FALSE(other == queue);
}

TEST(CoreRecordsTest, RtpIoSyncParams) {
  const RtpIoSyncParams fresh;
  EXPECT_EQ(Written(fresh), L"{\"ResamplerType\":\"Bez6\",\"Scheme\":\"NoSync\"}");

  RtpIoSyncParams read{RtpIoSyncScheme::PtpOn, RtpIoResamplerType::Soxr};
  EXPECT_TRUE(Read(read, L"{}"));
  EXPECT_EQ(read, (RtpIoSyncParams{RtpIoSyncScheme::NoSync, RtpIoResamplerType::None}));
  EXPECT_TRUE(Read(read, L"{\"Scheme\":\"PtpOff_KM5XX\",\"ResamplerType\":\"Bez9\"}"));
  EXPECT_EQ(read, (RtpIoSyncParams{RtpIoSyncScheme::PtpOff_KM5XX, RtpIoResamplerType::Lin}));
  EXPECT_TRUE(Read(read, L"{\"Scheme\":\"ptpon\",\"ResamplerType\":7}"));
  EXPECT_EQ(read, (RtpIoSyncParams{RtpIoSyncScheme::NoSync, RtpIoResamplerType::None}));

  struct Case {
    DeviceType type;
    RtpIoSyncScheme scheme;
    RtpIoResamplerType resampler;
  };
  using S = RtpIoSyncScheme;
  using R = RtpIoResamplerType;
  const std::vector<Case> cases = {
      {DeviceType::KM503, S::PtpOff, R::Bez6},         {DeviceType::KM501, S::PtpOff_KM5XX, R::Bez6},
      {DeviceType::KM503BP, S::PtpOff_KM5XX, R::Bez6}, {DeviceType::KM532, S::PtpOff_KM5XX, R::Bez6},
      {DeviceType::KM504, S::PtpOff, R::Bez6},         {DeviceType::Desktop, S::PtpOff, R::Bez6},
      {DeviceType::Ingest, S::PtpOff, R::Bez6},        {DeviceType::Trunk, S::PtpOff, R::Bez6},
      {DeviceType::SipProxy, S::Channels, R::None},    {DeviceType::KM506M2, S::NoSync, R::None},
      {DeviceType::VANTRO, S::NoSync, R::None},        {static_cast<DeviceType>(40), S::NoSync, R::None},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RtpIoSyncParams::DefaultForDeviceType(c.type), (RtpIoSyncParams{c.scheme, c.resampler}))
        << DeviceTypeToName(c.type).data();
  }
}

// A stream as the ingest builds it for UDP, with both of the server's addresses.
ClientRtpParams UdpStream() {
  ClientRtpParams params;
  params.Id = L"ingest-1";
  params.RecvTransport.SetUdp(L"127.0.0.1", L"127.0.0.2", 16777);
  params.SendTransport.SetUdp(L"127.0.0.3", L"127.0.0.4", 16780);
  params.RtpFormat.Set(media::AudioCodecType::PCM16Fixed, 48000, 2, nullptr);
  params.RtpAudioDataLength = 5;
  params.SyncParams = {RtpIoSyncScheme::PtpOn, RtpIoResamplerType::Lin};
  params.RecvDelay = 6;
  params.RecvDelayMax = 11;
  params.RtpSyncProtocolVersion = 1;
  return params;
}

TEST(CoreRecordsTest, ClientRtpParamsRoundTrip) {
  const ClientRtpParams params = UdpStream();
  EXPECT_EQ(Written(params),
            L"{\"ClientIpAddress1\":\"127.0.0.1:16777\",\"ClientIpAddress2\":\"127.0.0.2:16777\","
            L"\"RtpAudioDataLength\":5,\"RtpFormat\":{\"CodecType\":\"PCM16Fixed\",\"NumChans\":2,\"SampleFreq\":48000},"
            L"\"RtpIoSyncParams\":{\"ResamplerType\":\"Lin\",\"Scheme\":\"PtpOn\"},"
            L"\"RtpQueueParams\":{\"RecvDelay\":6,\"RecvDelayMax\":11,\"StretchBufferParams\":{\"Args\":\"\",\"Type\":\"Default\"}},"
            L"\"RtpSyncProtocolVersion\":1,\"ServerIpAddress1\":\"127.0.0.3:16780\",\"ServerIpAddress2\":\"127.0.0.4:16780\","
            L"\"TcpAudioRecvPipeId\":\"\",\"TcpAudioSendPipeId\":\"\",\"UseTcp\":false}");
  ClientRtpParams read;
  EXPECT_TRUE(Read(read, Written(params)));
  EXPECT_EQ(read.Id, L"");  // the id is the reader's own, never carried
  read.Id = params.Id;
  EXPECT_TRUE(read == params);
  EXPECT_EQ(read.SendTransport.Address2.ToString(), L"127.0.0.4:16780");

  // Over the control link: pipe names and UseTcp, no addresses.
  ClientRtpParams tcp;
  tcp.UseTcp = true;
  tcp.SendTransport.PipeName = Quorvel::Core::MakeTcpAudioSendPipeId(L"IngestTcpAudio", 1);
  tcp.RecvTransport.PipeName = Quorvel::Core::MakeTcpAudioRecvPipeId(L"IngestTcpAudio", 0);
  tcp.SyncParams.ResamplerType = RtpIoResamplerType::Bez6;
  ClientRtpParams readTcp;
  EXPECT_TRUE(Read(readTcp, Written(tcp)));
  EXPECT_TRUE(readTcp == tcp);
  EXPECT_EQ(readTcp.SendTransport.PipeName, L"IngestTcpAudio.to_tcp.B");
  EXPECT_EQ(readTcp.RecvTransport.PipeName, L"IngestTcpAudio.from_tcp.A");
  EXPECT_FALSE(readTcp.SendTransport.Address1.IsSet());
}

TEST(CoreRecordsTest, ClientRtpParamsReadingRules) {
  ClientRtpParams params = UdpStream();
  JSON::Value json;
  params.ToJson(json);
  json[L"ServerIpAddress2"].SetString(L"");
  json[L"RtpQueueParams"][L"StretchBufferParams"][L"Type"].SetString(L"Soxr");
  ClientRtpParams read = UdpStream();
  EXPECT_TRUE(read.FromJson(json));
  EXPECT_TRUE(read.SendTransport.Address1.IsSet());
  EXPECT_FALSE(read.SendTransport.Address2.IsSet());
  // The stretch buffer is dropped on reading and written as the default.
  EXPECT_NE(Written(read).find(L"\"StretchBufferParams\":{\"Args\":\"\",\"Type\":\"Default\"}"), std::wstring::npos);

  // Only "RtpFormat" given: delays 15 and 30 (not the constructor's 5 and 9), sync protocol 0
  // (not 1), NoSync with resampler None, no packet length, no addresses.
  EXPECT_TRUE(Read(read, L"{\"RtpFormat\":{}}"));
  EXPECT_EQ(read.RecvDelay, 15);
  EXPECT_EQ(read.RecvDelayMax, 30);
  EXPECT_EQ(read.RtpSyncProtocolVersion, 0);
  EXPECT_EQ(read.SyncParams, (RtpIoSyncParams{RtpIoSyncScheme::NoSync, RtpIoResamplerType::None}));
  EXPECT_EQ(read.RtpAudioDataLength, std::nullopt);
  EXPECT_FALSE(read.RecvTransport.Address1.IsSet());
  EXPECT_FALSE(read.SendTransport.Address2.IsSet());
  EXPECT_FALSE(read.RtpFormat.IsValid());

  // An address text without a colon leaves the address unset.
  EXPECT_TRUE(Read(read, L"{\"RtpFormat\":{},\"ClientIpAddress1\":\"127.0.0.1\"}"));
  EXPECT_FALSE(read.RecvTransport.Address1.IsSet());
}

TEST(CoreRecordsTest, ClientRtpParamsWritesEffectiveResampler) {
  struct Case {
    RtpIoSyncScheme scheme;
    RtpIoResamplerType stored;
    const wchar_t* written;
  };
  using S = RtpIoSyncScheme;
  using R = RtpIoResamplerType;
  const std::vector<Case> cases = {
      {S::NoSync, R::None, L"Bez6"},      {S::PtpOn, R::Lin, L"Lin"},   {S::PtpOff, R::None, L"Bez6"},
      {S::Channels, R::Soxr, L"Bez6"},   {S::PtpOff_KM5XX, R::Soxr, L"Soxr"},
  };
  for (const Case& c : cases) {
    ClientRtpParams params;
    params.SyncParams = {c.scheme, c.stored};
    JSON::Value json;
    params.ToJson(json);
    EXPECT_EQ(json[L"RtpIoSyncParams"][L"ResamplerType"].GetWString(), c.written) << c.written;
    EXPECT_EQ(json[L"RtpIoSyncParams"][L"Scheme"].GetWString(), RtpIoSyncSchemeToName(c.scheme));
  }
}

// Without "RtpFormat", or with an "RtpAudioDataLength" that is not an unsigned 32-bit number, the
// record cannot be read: the reader throws, and a stored entry of it reads as nothing.
TEST(CoreRecordsTest, ClientRtpParamsUnreadableForms) {
  ClientRtpParams read;
  try {
    read.FromJson(Parse(L"{\"ServerIpAddress1\":\"127.0.0.3:5004\",\"UseTcp\":true}"));
    ADD_FAILURE() << "no exception";
  } catch (const JSON::Exception& error) {
    EXPECT_STREQ(error.what(), "key not found in object{} for item access");
  }
  // Members before the failing one keep their new values.
  EXPECT_EQ(read.SendTransport.Address1.ToString(), L"127.0.0.3:5004");
  EXPECT_TRUE(read.UseTcp);

  for (const wchar_t* length : {L"-1", L"4294967296", L"\"5\"", L"1.5"}) {
    EXPECT_THROW(Read(read, std::wstring(L"{\"RtpFormat\":{},\"RtpAudioDataLength\":") + length + L"}"),
                 JSON::Exception)
        << length;
  }

  std::string text;
  ASSERT_TRUE(Quorvel::Core::ClientRtpParamsValue(UdpStream()).ToEntryText(text, L"rtp").IsOk());
  ASSERT_NE(Storage::ValueFromEntryText(text), nullptr);
  const size_t format = text.find("\"RtpFormat\"");
  ASSERT_NE(format, std::string::npos);
  text.replace(format, 11, "\"NoFormat\"");
  EXPECT_EQ(Storage::ValueFromEntryText(text), nullptr);
}

TEST(CoreRecordsTest, ClientRtpParamsCompletenessAndEquality) {
  ClientRtpParams params;
  EXPECT_TRUE(params.IsIncomplete());
  params.UseTcp = true;
  EXPECT_FALSE(params.IsIncomplete());  // over the control link no address is needed
  params = UdpStream();
  EXPECT_FALSE(params.IsIncomplete());
  params.RecvTransport.SetUdp(L"", L"", 16777);
  EXPECT_TRUE(params.IsIncomplete());

  const ClientRtpParams base = UdpStream();
  ClientRtpParams other = base;
  other.OptionValue = 3;
  EXPECT_TRUE(other == base);
  other.OptionList.push_back(std::nullopt);
  EXPECT_TRUE(other != base);
  other = base;
  other.SenderSyncSend = false;  // a stream option
  EXPECT_TRUE(other != base);
  other = base;
  other.SyncSend = false;  // the transport block's send mode takes no part
  EXPECT_TRUE(other == base);
  other = base;
  other.RtpFormat.SetSampleFreq(44100);
  EXPECT_TRUE(other != base);
}

TEST(CoreRecordsTest, TcpAudioPipeIds) {
  EXPECT_EQ(Quorvel::Core::MakeTcpAudioRecvPipeId(L"IngestTcpAudio", 0), L"IngestTcpAudio.from_tcp.A");
  EXPECT_EQ(Quorvel::Core::MakeTcpAudioRecvPipeId(L"IngestTcpAudio", 1), L"IngestTcpAudio.from_tcp.B");
  EXPECT_EQ(Quorvel::Core::MakeTcpAudioSendPipeId(L"IngestTcpAudio", 0), L"IngestTcpAudio.to_tcp.A");
  EXPECT_EQ(Quorvel::Core::MakeTcpAudioSendPipeId(L"IngestTcpAudio", 1), L"IngestTcpAudio.to_tcp.B");
  EXPECT_EQ(Quorvel::Core::MakeTcpAudioSendPipeId(L"IngestTcpAudio", 2), L"IngestTcpAudio.to_tcp.A");
}

}  // namespace
