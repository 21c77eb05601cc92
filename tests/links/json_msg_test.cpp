/*
 * Checks JSON messages on their way out and back in: a message takes its id when it is made,
 * ToString and ToPacket write it, and FromPacket or CreateFromJson read it into the type that
 * "msg" names. On the wire a message is its compact text, a NUL and then the attachment bytes.
 * Input that gives no message comes back as a null pointer, with the reason left to the log. The
 * id counter is shared by all messages, so tests that expect exact ids set it first.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "support/counting_debug_log.h"
#include "foundation/json/field_kinds.h"
#include "links/json_msg/common_msgs.h"
#include "links/json_msg/json_msg.h"
#include "links/json_msg/json_msg_factory_table.h"
#include "links/json_msg/table_msg.h"
#include "support/json_text.h"

namespace {

using Network::JsonMsg;
using Network::Packet;
using test_support::Parse;

// A caller's own type, to show how the factory seam is used.
class JsonMsgHello final : public Network::TableMsg<JsonMsgHello> {
 public:
  JsonMsgHello() : TableMsg(L"hello") {}
  std::wstring Name;
  // The field is strict: a "hello" without "name" gives no message at all, rather than one with an
  // empty Name.
  static const JSON::FieldTable<JsonMsgHello>& Fields() {
    static const JSON::FieldTable<JsonMsgHello> table{JSON::StrictField(L"name", &JsonMsgHello::Name)};
    return table;
  }
};

// "ping" is listed here on purpose, although it is a common type: a ping that still comes out as
// JsonMsgPing proves that the common types are asked first. The table is a static, so the pointers
// to it that tests pass on stay valid.
const Network::JsonMsgFactoryTable& HelloFactory() {
  static const Network::JsonMsgFactoryTable factory{Network::JsonMsgFactoryTable::Entry::Of<JsonMsgHello>(L"hello"),
                                                    Network::JsonMsgFactoryTable::Entry::Of<JsonMsgHello>(L"ping")};
  return factory;
}

// Takes the size from the packet, because the bytes hold NULs that would end a plain C string
// early.
std::string Bytes(const Packet& packet) {
  return std::string(reinterpret_cast<const char*>(packet.GetData()), packet.GetSize());
}

// Holds exactly the given bytes. No NUL is added, so each case must bring its own terminator or
// show what happens without one.
Network::PacketPtr PacketOf(const std::string& bytes) {
  auto packet = Packet::Create(bytes.size());
  packet->Append(bytes.data(), bytes.size());
  return packet;
}

std::unique_ptr<JsonMsg> FromJson(std::wstring_view text, const Network::IJsonMsgFactory* factory = nullptr) {
  return JsonMsg::CreateFromJson(Parse(text), factory, nullptr);
}

TEST(JsonMsgTest, IdsRunFromOneAndSkipZeroAfterTheWrap) {
  JsonMsg::SetNextMsgIdForTest(1);
  EXPECT_EQ(Network::JsonMsgPing().GetMsgId(), 1u);
  EXPECT_EQ(Network::JsonMsgPing().GetMsgId(), 2u);
  // The counter stands at the highest 32-bit value, 4294967295. The step after it would give 0,
  // which is also what an unreadable "ack_msg_id" reads as, so the next id is 1.
  JsonMsg::SetNextMsgIdForTest(std::numeric_limits<uint32_t>::max());
  EXPECT_EQ(Network::JsonMsgPing().GetMsgId(), 4294967295u);
  EXPECT_EQ(Network::JsonMsgPing().GetMsgId(), 1u);
}

TEST(JsonMsgTest, PacketFormIsTheCompactTextANulAndTheAttachment) {
  JsonMsg::SetNextMsgIdForTest(1);
  Network::JsonMsgPing ping;
  Packet packet;
  // The maximum of 0 sets no limit: the empty packet has to grow and the call still succeeds.
  ASSERT_TRUE(ping.ToPacket(packet, false, 0).IsOk());
  EXPECT_EQ(Bytes(packet), std::string(R"({"msg":"ping","msg_id":1})") + '\0');
  // The packet is used again and holds only the new text, so ToPacket replaces what was there. The
  // request mark goes into the packet alone; the message itself stays unmarked.
  ASSERT_TRUE(ping.ToPacket(packet, true, 0).IsOk());
  EXPECT_EQ(Bytes(packet), std::string(R"({"msg":"ping","msg_id":1,"req":1})") + '\0');
  EXPECT_FALSE(ping.IsRequest());

  Network::JsonMsgAtt segment;
  segment.SetAttachment({1, 2, 3});
  std::wstring text;
  ASSERT_TRUE(segment.ToString(text).IsOk());
  ASSERT_TRUE(segment.ToPacket(packet, false, 0).IsOk());
  // The 4 is one NUL and three attachment bytes. Both calls write the same id, since it was taken
  // when the segment was made, so the lengths can be compared.
  EXPECT_EQ(packet.GetSize(), text.size() + 4);
  EXPECT_EQ(Bytes(packet).substr(text.size()), std::string("\0\1\2\3", 4));
  EXPECT_NE(text.find(L"\"att\":3"), std::wstring::npos) << text;

  Network::JsonMsgAck ack(77);
  EXPECT_NE(ack.ToLogText().find(L"\"ack_msg_id\":77"), std::wstring::npos);
}

TEST(JsonMsgTest, TheLogTextOfALongMessageIsItsStartAndItsLength) {
  Network::JsonMsgError error;
  // The limit counts the whole JSON text, not Txt alone: a Txt of exactly kLogTextChars characters
  // is already cut, because the envelope around it comes on top.
  for (const size_t length : {size_t{10}, Network::JsonMsg::kLogTextChars, size_t{300000}}) {
    error.Txt = std::wstring(length, L'x');
    std::wstring whole;
    ASSERT_TRUE(error.ToString(whole).IsOk());
    const std::wstring logged = error.ToLogText();
    if (whole.size() <= Network::JsonMsg::kLogTextChars) {
      EXPECT_EQ(logged, whole);
    } else {
      EXPECT_EQ(logged, whole.substr(0, Network::JsonMsg::kLogTextChars) + L" ... (" + std::to_wstring(whole.size()) +
                            L" characters in all)");
    }
  }
}

TEST(JsonMsgTest, MaxSizeRefusesOnlyWhenThePacketMustGrow) {
  Network::JsonMsgPing ping;
  Packet small;
  small.Append("x", 1);
  // The ping needs at least 26 bytes, 25 of text and the NUL. The packet would have to grow beyond
  // the maximum of 8, so the call fails before it writes anything.
  const ErrInfo refused = ping.ToPacket(small, false, 8);
  EXPECT_EQ(refused.GetErrorText(), L"Can not deserialize msg. Packet too small");
  EXPECT_EQ(Bytes(small), "x");  // left as it was
  Packet roomy(1000);
  // The same maximum of 8 does no harm here, since 1000 bytes are there already and the packet
  // need not grow.
  EXPECT_TRUE(ping.ToPacket(roomy, false, 8).IsOk());
}

TEST(JsonMsgTest, ReceivedPacketsThatGiveNoMessage) {
  ScopedCountingDebugLog log;
  // Cases with a NUL inside the literal give their length, or the string would end there: 26 is
  // the leading NUL and the 25 characters after it. That leading NUL makes the text empty,
  // whatever follows.
  const std::string cases[] = {
      std::string("{", 1),
      std::string("\0{\"msg\":\"ping\",\"msg_id\":1}", 26),
      R"({"msg":"ping","msg_id":1})",                                   // no NUL
      std::string(R"({"msg":"error","msg_id":1,"code":2})") + '\0',      // no "txt"
      std::string(R"({"msg":"ping"})") + '\0',                           // no "msg_id"
      std::string(R"({"msg":"ping","msg_id":-1})") + '\0',
      std::string(R"({"msg":"nobody","msg_id":1})") + '\0',
      std::string(R"({"msg":1,"msg_id":1})") + '\0',
      std::string(R"([1,2])") + '\0',
      std::string(R"({"msg":"ping",)") + '\0',
  };
  for (const std::string& bytes : cases) {
    EXPECT_EQ(JsonMsg::FromPacket(*PacketOf(bytes), nullptr, nullptr), nullptr) << bytes;
  }
  EXPECT_TRUE(log.Log().HasLineContaining(L"key not found")) << "a failed reading is logged";
}

TEST(JsonMsgTest, EnvelopeReading) {
  struct Case {
    const wchar_t* ack;
    uint32_t expected;
  };
  // Values outside 0 to 4294967295, and values that are no number, read as 0 and do not spoil the
  // message. They are not wrapped: -1 would otherwise come out as 4294967295.
  const Case cases[] = {{L"-1", 0}, {L"4294967296", 0}, {L"\"x\"", 0}, {L"4294967295", 4294967295u}, {L"5", 5}};
  for (const Case& c : cases) {
    // The same value goes into "ack_msg_id" and "att", so one table shows that both follow the
    // same rule.
    const std::wstring text = std::wstring(LR"({"msg":"ok","msg_id":9,"req":1,"ack_msg_id":)") + c.ack +
                              L",\"att\":" + c.ack + L"}";
    const auto message = FromJson(text);
    ASSERT_NE(message, nullptr) << text;
    EXPECT_EQ(message->GetAckMsgId(), c.expected) << text;
    EXPECT_EQ(message->GetAttachmentCount(), c.expected) << text;
    EXPECT_EQ(message->GetMsgId(), 9u);
    EXPECT_TRUE(message->HasReceivedMsgId());
    EXPECT_FALSE(message->IsRequest()) << "a received message is never a request";
  }
  EXPECT_FALSE(Network::JsonMsgOk(9).HasReceivedMsgId()) << "a message made here holds its own id";
}

TEST(JsonMsgTest, AttachmentHasTheAnnouncedLengthAndTheCountOfBytesThatArrived) {
  const std::string text = R"({"msg":"ping","msg_id":3,"att":10})";
  auto message = JsonMsg::FromPacket(*PacketOf(text + '\0' + "abcd"), nullptr, nullptr);
  ASSERT_NE(message, nullptr);
  // Ten bytes were announced and four came, so the other six are zeros. The size alone can't tell
  // them from received bytes; the attachment count, 4 here, can.
  EXPECT_EQ(message->GetAttachment(), (std::vector<uint8_t>{'a', 'b', 'c', 'd', 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(message->GetAttachmentCount(), 4u);

  // Without "att" the bytes after the NUL are not taken as an attachment, and the message is still
  // read.
  message = JsonMsg::FromPacket(*PacketOf(std::string(R"({"msg":"ping","msg_id":3})") + '\0' + "tail"), nullptr,
                                nullptr);
  ASSERT_NE(message, nullptr);
  EXPECT_TRUE(message->GetAttachment().empty());

  // An announced attachment above the limit is refused, not allocated.
  ScopedCountingDebugLog log;
  // The last argument is the limit for the announced size: 10 is above 9, so the packet is refused
  // even though it carries no attachment byte.
  EXPECT_EQ(JsonMsg::FromPacket(*PacketOf(text + '\0'), nullptr, nullptr, 9), nullptr);
  EXPECT_TRUE(log.Log().HasLineContaining(L"above the limit"));
}

TEST(JsonMsgTest, RawLineBreaksInsideStringsAreEscapedAndOthersAreWhitespace) {
  // The text value holds a raw line feed, an escaped quote and a raw carriage return. The escaped
  // quote must not count as the end of the string, or the carriage return after it would be taken
  // for whitespace outside and left unescaped.
  const std::string text = "{\n \"msg\": \"error\",\r\n \"msg_id\": 4, \"code\": 1, \"txt\": \"two\nlines\\\"\r\"\n}";
  const auto message = JsonMsg::FromPacket(*PacketOf(text + '\0'), nullptr, nullptr);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(static_cast<Network::JsonMsgError&>(*message).Txt, L"two\nlines\"\r");
}

TEST(JsonMsgTest, CommonTypesComeFirstThenTheCallersFactory) {
  const Network::SockAddr sender(L"127.0.0.2", 4000);
  auto ping = JsonMsg::CreateFromJson(Parse(LR"({"msg":"ping","msg_id":1})"), &HelloFactory(), &sender);
  ASSERT_NE(ping, nullptr);
  EXPECT_NE(dynamic_cast<Network::JsonMsgPing*>(ping.get()), nullptr);
  EXPECT_EQ(ping->GetSender(), sender);

  const auto hello = FromJson(LR"({"msg":"hello","msg_id":2,"name":"n"})", &HelloFactory());
  ASSERT_NE(hello, nullptr);
  EXPECT_EQ(static_cast<JsonMsgHello&>(*hello).Name, L"n");
  EXPECT_FALSE(hello->GetSender().IsSet());
  // Three ways to get nothing: the strict "name" is missing, the type name differs in case, and no
  // factory is given that knows "hello".
  EXPECT_EQ(FromJson(LR"({"msg":"hello","msg_id":2})", &HelloFactory()), nullptr);
  EXPECT_EQ(FromJson(LR"({"msg":"Hello","msg_id":2,"name":"n"})", &HelloFactory()), nullptr);
  EXPECT_EQ(FromJson(LR"({"msg":"hello","msg_id":2,"name":"n"})"), nullptr);
}

TEST(JsonMsgTest, CommonMessagesRoundTrip) {
  Network::JsonMsgError error;
  error.Code = 7;
  error.Txt = L"bad";
  Network::JsonMsgAtt segment;
  segment.LeaderId = 5;
  segment.SegCount = 3;
  segment.SegNumber = 2;
  Network::JsonMsgMetrics metrics;
  // Too large for 32 bits, so a narrowing anywhere on the way would show as a different text.
  metrics.ClientTime = 1700000000123456;
  metrics::MetricFamily family;
  family.kind = 0;
  family.name = "frames";
  metrics.Metrics.push_back(family);

  // Comparing the texts covers the envelope too: the received message must keep the id it came
  // with instead of taking a new one.
  for (const JsonMsg* sent : std::initializer_list<const JsonMsg*>{&error, &segment, &metrics}) {
    std::wstring text;
    ASSERT_TRUE(sent->ToString(text).IsOk());
    const auto received = FromJson(text);
    ASSERT_NE(received, nullptr) << text;
    std::wstring again;
    ASSERT_TRUE(received->ToString(again).IsOk());
    EXPECT_EQ(again, text);
  }
  // The segment number is missing, and an attachment segment without it is refused.
  EXPECT_EQ(FromJson(LR"({"msg":"attach","msg_id":1,"leader_id":1,"seg_count":2})"), nullptr);

  // An absent client time is allowed and reads as 0, unlike "Metrics", which must have the right
  // form.
  const auto absentTime = FromJson(LR"({"msg":"metrics","msg_id":1,"Metrics":[]})");
  ASSERT_NE(absentTime, nullptr);
  EXPECT_EQ(static_cast<Network::JsonMsgMetrics&>(*absentTime).ClientTime, 0);
  // Deserialize is called directly because it returns the error text, where CreateFromJson would
  // give only a null pointer. An object in place of the array is refused.
  Network::JsonMsgMetrics bad;
  const ErrInfo refused = bad.Deserialize(Parse(LR"({"msg":"metrics","msg_id":1,"Metrics":{}})"));
  EXPECT_EQ(refused.GetErrorText(), L"JsonMsgMetrics::Deserialize - can't deserialize metrics");
}

}  // namespace
