// The trunk messages as a server receives and sends them: each received text and what the
// message then writes, and the configuration of older trunks.

#include <gtest/gtest.h>


#include "protocol/messages/trunk/trunk_msgs.h"
#include "support/message_text.h"

namespace {

using namespace Network::Quorvel;
using QuorvelCommon::ETrunkRole;

// Pins down how trunk messages are read and written, including what is filled in when a peer
// leaves keys out or sends values the reader does not know. The first test passes each text
// through the product factory and the message's reader, then compares the text the message writes.
// The second looks at a configuration that was never read from text, because its starting values
// are not all the ones the reader falls back to.
TEST(TrunkMsgsTest, ReceivedAndWrittenAgain) {
  // The comparison is of whole strings, so key order and each filled-in default count; keys come
  // out sorted, capitals before small letters, which puts "msg" last. A missing value and an
  // unknown one can differ: without "Role" the message writes "Unknown", but "Boss" becomes
  // "Master". In the configurations, "AudioIoCount":8 gives "NumChans":8 only when
  // "RtpAudioFormat" is absent; when it is present its own 2 wins. An unknown streaming protocol
  // falls back to "RtpOverUdp", and the codec name "OPUS" alone brings a full set of codec
  // parameters.
  test_support::ExpectRereads({
      {LR"({"msg":"req-trunk-prx-connections","msg_id":1,"TrunkId":"t","Role":"Partner"})",
       LR"({"Role":"Partner","TrunkId":"t","msg":"req-trunk-prx-connections","msg_id":1})"},
      {LR"({"msg":"req-trunk-config","msg_id":2})", LR"({"Role":"Unknown","TrunkId":"","msg":"req-trunk-config","msg_id":2})"},
      {LR"({"msg":"req-trunk-config","msg_id":2,"Role":"Boss"})",
       LR"({"Role":"Master","TrunkId":"","msg":"req-trunk-config","msg_id":2})"},
      // Connections end at an element that is not an object; references in them are cleared ones.
      {LR"({"msg":"trunk-prx-connections-update","msg_id":3,"TrunkId":"t","Connections":[{"TrunkAboIoNum":2,)"
       LR"("PartnerRefs":[{"Id":"p"},1]},"x",{}],"DeletedConnections":[{"TrunkAboIoNum":1}]})",
       LR"({"Connections":[{"PartnerRefs":[{"Id":"p","Type":"Abonent"},{"Id":"","Type":"Abonent"}],)"
       LR"("ProxyAbonentInfo":{"IcomState":{"ConnectState":"Off","DialogMode":"ListeningDialog",)"
       LR"("OperationMode":"ForcedOff","Role":"Default","SpeakControlMode":"Unavailable","StateControlMode":"Classic",)"
       LR"("TapMode":"TapAbonent","VoxMode":"ListenDialog"},"Info":{"Caps":"WithoutControl","CellType":"Regular",)"
       LR"("DevType":"None","Name":"","Ref":{"Id":"","Type":"Abonent"}},"IsIgnoringConnection":false,)"
       LR"("NetStatus":"NetDisconnected"},"TrunkAboIoNum":2}],"DeletedConnections":[{"PartnerRefs":[],)"
       LR"("ProxyAbonentRef":{"Id":"","Type":"Abonent"},"TrunkAboIoNum":1}],"Role":"Unknown","TrunkId":"t",)"
       LR"("msg":"trunk-prx-connections-update","msg_id":3})"},
      {LR"({"msg":"trunk-prx-connections-update","msg_id":3})",
       LR"({"Connections":[],"DeletedConnections":[],"Role":"Unknown","TrunkId":"",)"
       LR"("msg":"trunk-prx-connections-update","msg_id":3})"},
      // Without the newer keys: a trunk's defaults, and the format from the older keys.
      {LR"({"msg":"trunk-config","msg_id":4,"AudioIoCount":8,"Abonents":[{"AudioIoNum":3,"Title":"Studio"}]})",
       LR"({"Abonents":[{"AudioIoNum":3,"LinkedAboRef":{"Id":"","Type":"Abonent"},"Title":"Studio"}],"Role":"Unknown",)"
       LR"("RtpAudioDataLength":1,"RtpAudioFormat":{"CodecType":"PCM16Fixed","NumChans":8,"SampleFreq":0},)"
       LR"("RtpIoSyncParams":{"ResamplerType":"Bez6","Scheme":"PtpOff"},"StreamingProtocol":"RtpOverUdp",)"
       LR"("Title":"","TrunkId":"","msg":"trunk-config","msg_id":4})"},
      {LR"({"msg":"trunk-config","msg_id":4,"RtpAudioFormat":{"CodecType":"PCM24Fixed","SampleFreq":48000,)"
       LR"("NumChans":2},"AudioIoCount":8,"StreamingProtocol":"RtpOverTcp","RtpAudioDataLength":5,)"
       LR"("RtpIoSyncParams":{"Scheme":"NoSync","ResamplerType":"Soxr"},"Title":"T"})",
       LR"({"Abonents":[],"Role":"Unknown","RtpAudioDataLength":5,"RtpAudioFormat":{"CodecType":"PCM24Fixed",)"
       LR"("NumChans":2,"SampleFreq":48000},"RtpIoSyncParams":{"ResamplerType":"Soxr","Scheme":"NoSync"},)"
       LR"("StreamingProtocol":"RtpOverTcp","Title":"T","TrunkId":"","msg":"trunk-config","msg_id":4})"},
      {LR"({"msg":"trunk-config","msg_id":4,"StreamingProtocol":"Carrier pigeon","RtpAudioCodecType":"OPUS"})",
       LR"({"Abonents":[],"Role":"Unknown","RtpAudioDataLength":1,"RtpAudioFormat":{"CodecPars":{"Application":)"
       LR"("Voip","Bandwidth":"Full","Bitrate":"Auto","Complexity":9,"DTX":false,"FEC":false,"FrameSize":"10",)"
       LR"("MaxEncodedLength":1472,"Multistream":{"ChannelMapping":[],"CoupledStreams":0,"Streams":0},)"
       LR"("PacketsLossPercents":0,"VBR":true,"VbrConstraint":false},"CodecType":"OPUS","NumChans":0,)"
       LR"("SampleFreq":0},"RtpIoSyncParams":{"ResamplerType":"Bez6","Scheme":"PtpOff"},)"
       LR"("StreamingProtocol":"RtpOverUdp","Title":"","TrunkId":"","msg":"trunk-config","msg_id":4})"},
  });
}

TEST(TrunkMsgsTest, ANewConfigurationHoldsItsConstructorValues) {
  const JsonMsgTrunkConfig config;
  EXPECT_EQ(config.Role, ETrunkRole::Unknown);
  // Differs from reading on purpose of this check: a received configuration without
  // "RtpIoSyncParams" gets "PtpOff", as the table above shows, while one built in code starts with
  // NoSync. Merging the two defaults would break one of the tests.
  EXPECT_EQ(config.RtpIoSyncParams.Scheme, RtpIoSyncScheme::NoSync);
  EXPECT_EQ(config.RtpIoSyncParams.ResamplerType, RtpIoResamplerType::Bez6);
  // Here both ways agree: a received configuration without this key also ends up with 1.
  EXPECT_EQ(config.RtpAudioDataLength, 1u);
  EXPECT_EQ(config.RtpAudioFormat, media::AudioFormat());
}

}  // namespace
