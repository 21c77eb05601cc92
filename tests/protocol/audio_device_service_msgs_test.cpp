// The audio-stream and device-service messages: each received text and what the message then
// writes.

#include <gtest/gtest.h>

#include <string>

#include "protocol/messages/audio_stream/audio_stream_msgs.h"
#include "protocol/messages/device_service/device_service_msgs.h"
#include "support/message_text.h"

namespace {

using namespace Network::Quorvel;
using test_support::Parse;
using test_support::Text;

// Each pair holds a received text and the text the message writes after reading it. Members come
// out sorted by name with capitals first, so the order of the input has no effect. A member that
// is missing or has the wrong type is written with its default, or left out when it is optional.
TEST(AudioStreamMsgsTest, ReceivedAndWrittenAgain) {
  // 4294967291 is 2^32 - 5 and does not fit a signed 32-bit member, so OverriddenRecvDelayMax
  // falls back to 0 instead of wrapping to -5. The same holds for the optional sampling-rate:
  // 4294967296 is one past the unsigned 32-bit range and the member disappears. Defaults belong to
  // the message: Channels is 1 in audio-login but 0 in audio-connect.
  test_support::ExpectRereads({
      // Signed members are written signed, so a negative delay comes back.
      {LR"({"msg":"audio-login","msg_id":1,"StreamId":"s","OverriddenRecvDelay":-5,"OverriddenRecvDelayMax":4294967291})",
       LR"({"Channels":1,"OverriddenRecvDelay":-5,"OverriddenRecvDelayMax":0,"StreamId":"s","msg":"audio-login","msg_id":1})"},
      {LR"({"msg":"audio-login","msg_id":1,"Channels":"2"})",
       LR"({"Channels":1,"OverriddenRecvDelay":0,"OverriddenRecvDelayMax":0,"StreamId":"","msg":"audio-login","msg_id":1})"},
      {LR"({"msg":"audio-connect","msg_id":2,"RecvDelayMax":80,"RecvDelay":40,"SamplingRate":48000,"Channels":2,)"
       LR"("StretchBufParams":{"Type":"Soxr","Args":"a"}})",
       LR"({"Channels":2,"RecvDelay":40,"RecvDelayMax":80,"RtpAudioPacketLengthMs":10,"SamplingRate":48000,)"
       LR"("StretchBufParams":{"Args":"a","Type":"Soxr"},"msg":"audio-connect","msg_id":2})"},
      {LR"({"msg":"audio-connect","msg_id":2,"RtpAudioPacketLengthMs":-20})",
       LR"({"Channels":0,"RecvDelay":0,"RecvDelayMax":0,"RtpAudioPacketLengthMs":-20,"SamplingRate":0,)"
       LR"("StretchBufParams":{"Args":"","Type":"Default"},"msg":"audio-connect","msg_id":2})"},
      {LR"({"msg":"vu-login","msg_id":3,"StreamId":4})", LR"({"StreamId":"","msg":"vu-login","msg_id":3})"},
      {LR"({"msg":"set-rtp-endpoint","msg_id":4,"rtp-addr0":"10.0.0.1","rtp-port":-1,"sampling-rate":48000})",
       LR"({"msg":"set-rtp-endpoint","msg_id":4,"rtp-addr0":"10.0.0.1","rtp-addr1":"","rtp-port":-1,)"
       LR"("sampling-rate":48000})"},
      {LR"({"msg":"set-rtp-endpoint","msg_id":4,"sampling-rate":"48000"})",
       LR"({"msg":"set-rtp-endpoint","msg_id":4,"rtp-addr0":"","rtp-addr1":"","rtp-port":0})"},
      {LR"({"msg":"set-rtp-endpoint","msg_id":4,"sampling-rate":4294967296})",
       LR"({"msg":"set-rtp-endpoint","msg_id":4,"rtp-addr0":"","rtp-addr1":"","rtp-port":0})"},
      {LR"({"msg":"statistics","msg_id":5,"AvgRtpBufferFullness":0.25})",
       LR"({"AvgRtpBufferFullness":0.25,"msg":"statistics","msg_id":5})"},
      {LR"({"msg":"statistics","msg_id":5,"MinRtpBufferFullness":1,"MaxRtpBufferFullness":9000000000})",
       LR"({"MaxRtpBufferFullness":9000000000,"MinRtpBufferFullness":1,"msg":"statistics","msg_id":5})"},
  });
}

TEST(AudioStreamMsgsTest, StatisticsAreReadBeforeTheEnvelope) {
  JsonMsgStatistics statistics;
  // The text has no msg_id, so the read fails, but only after the statistics were taken over. The
  // value 3 therefore stays in the object, and the mistyped average is simply absent.
  const ErrInfo read = statistics.Deserialize(Parse(LR"({"MinRtpBufferFullness":3,"AvgRtpBufferFullness":"x"})"));
  EXPECT_FALSE(read.IsOk());
  // The failure is the expected result, so the error is marked as handled before it goes out of
  // scope.
  read.MarkHandled();
  EXPECT_EQ(statistics.MinRtpBufferFullness, 3u);
  EXPECT_EQ(statistics.AvgRtpBufferFullness, std::nullopt);
}

TEST(DeviceServiceMsgsTest, ReceivedAndWrittenAgain) {
  // Numbers are accepted for flags, so HideLiterals 2 becomes true and DeviceReady 0 becomes
  // false, while the string "yes" is dropped. A timeout or FlashPort of -1 is dropped as well,
  // unlike the signed rtp-port of the audio messages. No bad member makes the message fail.
  test_support::ExpectRereads({
      {LR"({"msg":"user-authorization","msg_id":1})", LR"({"msg":"user-authorization","msg_id":1})"},
      {LR"({"msg":"user-authorization","msg_id":1,"NeedAuthorize":false,"Login":7,"HideLiterals":2})",
       LR"({"HideLiterals":true,"NeedAuthorize":false,"msg":"user-authorization","msg_id":1})"},
      {LR"({"msg":"intercom-device-settings","msg_id":2,"free-channel-inactivity-timeout-sec":-1,)"
       LR"("server-1-audio-log-path":"D:logs","allow-off-partner":true})",
       LR"({"allow-off-partner":true,"msg":"intercom-device-settings","msg_id":2,"server-1-audio-log-path":"D:logs"})"},
      {LR"({"msg":"intercom-device-settings","msg_id":2,"free-channel-inactivity-timeout-sec":"60"})",
       LR"({"msg":"intercom-device-settings","msg_id":2})"},
      {LR"({"msg":"bootloader","msg_id":3,"FlashAddr":10,"DeviceReady":0,"FlashPort":4242})",
       LR"({"DeviceReady":false,"FlashPort":4242,"msg":"bootloader","msg_id":3})"},
      {LR"({"msg":"bootloader","msg_id":3,"DeviceReady":"yes","FlashPort":-1})", LR"({"msg":"bootloader","msg_id":3})"},
      {LR"({"msg":"reset","msg_id":4,"ack_msg_id":2})", LR"({"ack_msg_id":2,"msg":"reset","msg_id":4})"},
      {LR"({"msg":"rest-notifications-ready","msg_id":5})", LR"({"msg":"rest-notifications-ready","msg_id":5})"},
  });
}

TEST(DeviceServiceMsgsTest, PasswordsAreMaskedInTheLogText) {
  JsonMsgUserAuthorization authorization;
  authorization.Login = L"operator";
  authorization.Password = L"old secret";
  // Both passwords contain the word "secret", so the single search below catches a leak of either.
  authorization.NewPassword = L"new secret";
  const std::wstring line = authorization.ToLogText();
  EXPECT_EQ(line.find(L"secret"), std::wstring::npos) << line;
  // The mask is five stars for passwords of ten characters, so it does not give away the length.
  // The two members are adjacent because the output is sorted by name.
  EXPECT_NE(line.find(L"\"NewPassword\":\"*****\",\"Password\":\"*****\""), std::wstring::npos) << line;
  // Masking must stay confined to the log text; if it reached the wire form, the peer would
  // receive stars as the password.
  EXPECT_NE(Text(authorization).find(L"\"Password\":\"old secret\""), std::wstring::npos) << "the wire form keeps it";
}

}  // namespace
