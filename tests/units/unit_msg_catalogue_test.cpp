// The unit message catalogue: the factory's exact names, the text every message writes (keys
// sorted), reading it back, and the reading rules where a peer gets a message wrong: strict for
// "dev_info", the u32 numbers of "state" and the two time texts of "cur_time"; tolerant (lists end
// at the first wrong element, "bypass" on only for "on") everywhere else.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "foundation/text/utf8.h"
#include "foundation/time/clock.h"
#include "support/json_text.h"
#include "support/unpacked_values.h"
#include "units/messages/unit_bypass_msgs.h"
#include "units/messages/unit_description_msgs.h"
#include "units/messages/unit_msg_factory.h"
#include "units/messages/unit_requests.h"
#include "units/messages/unit_state_msgs.h"
#include "units/messages/unit_time_msgs.h"
#include "units/messages/unit_tuner_msgs.h"

namespace {

using namespace Network;

// A failed ToString is recorded as a test failure but does not stop the caller, which then
// compares whatever text was written.
std::wstring Text(const JsonMsg& message) {
  std::wstring text;
  EXPECT_TRUE(message.ToString(text).IsOk());
  return text;
}

// A message of the type the text names, read from it; null when it does not read.
std::unique_ptr<JsonMsg> Read(std::wstring_view text) {
  // The factory picks the class from "msg". A text that fails to read only gives null here, so
  // tests that need the reason use ReadError, and callers check for null before they pass the
  // result to As.
  return JsonMsg::CreateFromJson(test_support::Parse(text), &UnitJsonMsgFactory(), nullptr);
}

// The error text of reading `text` into a new message of its type ("" when it reads).
std::wstring ReadError(std::wstring_view text) {
  // The parsed value is kept in a local because it is used twice: its "msg" member names the type
  // to make, then the whole value is deserialized into that message.
  const JSON::Value json = test_support::Parse(text);
  std::unique_ptr<JsonMsg> message = UnitJsonMsgFactory().Create(json.GetMember(L"msg").GetWStringView());
  EXPECT_NE(message, nullptr) << std::wstring(text);
  // A gtest ASSERT cannot leave a function that returns a value, hence the explicit return. The
  // text is not empty, so a caller that expects "" fails too; for one that expects an error, the
  // EXPECT above has already failed the test.
  if (message == nullptr) return L"no message";
  const ErrInfo read = message->Deserialize(json);
  read.MarkHandled();
  return read.IsOk() ? std::wstring() : read.GetErrorText();
}

// The message must not be null, and the returned reference lives only as long as the caller's
// pointer. For a wrong type the pointer cast records a failure, then the reference cast throws
// std::bad_cast, which ends the test.
template <typename T>
T& As(const std::unique_ptr<JsonMsg>& message) {
  EXPECT_NE(dynamic_cast<T*>(message.get()), nullptr);
  return dynamic_cast<T&>(*message);
}

using test_support::MakeUnpacked;
using test_support::SameDateTime;

// Entry i of the factory is compared with row i, so a type added to or moved in the factory needs
// the same change at the same place in this table.
TEST(UnitMsgCatalogueTest, FactoryMakesTheTwentyOneTypesByTheirExactNamesInOrder) {
  struct Row {
    const wchar_t* type;
    // Holding a reference is fine here: type_info objects last until the program ends.
    const std::type_info& cls;
  };
  const Row rows[] = {
      {L"dev_find", typeid(JsonMsgDevFind)},       {L"get_dev_info", typeid(JsonMsgGetDevInfo)},
      {L"dev_info", typeid(JsonMsgDevInfo)},       {L"get_state", typeid(JsonMsgGetState)},
      {L"set_state", typeid(JsonMsgSetState)},     {L"state", typeid(JsonMsgState)},
      {L"get_inputs", typeid(JsonMsgGetInputs)},   {L"set_inputs", typeid(JsonMsgSetInputs)},
      {L"inputs", typeid(JsonMsgInputs)},          {L"get_fm_freq", typeid(JsonMsgGetFmFreq)},
      {L"set_fm_freq", typeid(JsonMsgSetFmFreq)},  {L"fm_freq", typeid(JsonMsgFmFreq)},
      {L"get_fm_quality", typeid(JsonMsgGetFmQuality)}, {L"fm_quality", typeid(JsonMsgFmQuality)},
      {L"get_rds_data", typeid(JsonMsgGetRdsData)}, {L"rds_data", typeid(JsonMsgRdsData)},
      {L"get_time", typeid(JsonMsgGetTime)},       {L"cur_time", typeid(JsonMsgCurTime)},
      {L"bypass", typeid(JsonMsgBypass)},          {L"get_bypass", typeid(JsonMsgGetBypass)},
      {L"set_bypass", typeid(JsonMsgSetBypass)},
  };
  const auto& entries = UnitJsonMsgFactory().Entries();
  // This has to be an ASSERT, since the loop indexes the entries by the row count and would run
  // past the end of a shorter list.
  ASSERT_EQ(entries.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(entries[i].type, rows[i].type);
    const std::unique_ptr<JsonMsg> message = UnitJsonMsgFactory().Create(rows[i].type);
    ASSERT_NE(message, nullptr) << rows[i].type;
    // With a dereferenced polymorphic object typeid gives the class that was really made, so a
    // base or derived class in its place would not match.
    EXPECT_EQ(typeid(*message), rows[i].cls) << rows[i].type;
    EXPECT_EQ(message->GetType(), rows[i].type);
  }
  // Near misses of a real name come first (capitals, a space after or before, a missing last
  // letter), then names this factory does not make, then the empty name. Matching is exact, with
  // no trimming or case folding.
  for (const wchar_t* other : {L"DEV_FIND", L"dev_find ", L" dev_find", L"dev_fin", L"ack", L"attach", L"ping", L""}) {
    EXPECT_EQ(UnitJsonMsgFactory().Create(other), nullptr) << other;
  }
}

// Each row goes from object to text, back to an object and to text again. Fields are not compared
// one by one: a field lost in reading shows up as a difference in the second text.
TEST(UnitMsgCatalogueTest, EveryMessageWritesItsTextWithSortedKeysAndReadsItBack) {
  struct Row {
    // A row holds a maker instead of the message because the vector copies its rows from an
    // initializer list, and a unique_ptr cannot be copied.
    std::function<std::unique_ptr<JsonMsg>()> make;
    std::wstring text;
  };
  // The fixed id 7 makes the expected text predictable. The generic parameter accepts a pointer to
  // any of the concrete classes, and the return converts it to the base class.
  const auto filled = [](auto message) -> std::unique_ptr<JsonMsg> {
    message->SetMsgId(7);
    return message;
  };
  const std::vector<Row> rows = {
      {[&] { return filled(std::make_unique<JsonMsgDevFind>()); }, LR"({"msg":"dev_find","msg_id":7})"},
      {[&] { return filled(std::make_unique<JsonMsgGetDevInfo>()); }, LR"({"msg":"get_dev_info","msg_id":7})"},
      {[&] {
         auto m = std::make_unique<JsonMsgDevInfo>();
         m->UnitId = L"U-1";
         m->UnitType = L"KM480";
         m->Hardware = 5;
         m->Firmware = 4;
         m->Software = 6;
         m->AudioProtocol = 2;
         m->ControlProtocol = 3;
         m->RtpPort = 6000;
         m->Inputs = 4;
         // The largest u32 must come out as 4294967295, which a trip through a signed 32-bit
         // number would turn into -1.
         m->Outputs = 4294967295u;
         return filled(std::move(m));
       },
       LR"({"audio_protocol":2,"control_protocol":3,"firmware":4,"hardware":5,"inputs":4,"msg":"dev_info",)"
       LR"("msg_id":7,"outputs":4294967295,"rtp_port":6000,"software":6,"unit_id":"U-1","unit_type":"KM480"})"},
      {[&] { return filled(std::make_unique<JsonMsgGetState>()); }, LR"({"msg":"get_state","msg_id":7})"},
      {[&] {
         auto m = std::make_unique<JsonMsgSetState>();
         m->DeviceFreq = 44100;
         // A frequency of 0 is left out of the first input, and the second, with nothing set, is
         // still written as {} so that an input's position in the list keeps its meaning.
         m->Inputs = {{UnitInputSelect::Aes, UnitInputGain::Minus10dBu, 0}, {}};
         return filled(std::move(m));
       },
       LR"({"device_freq":44100,"inputs":[{"gain":"-10dBu","select":"aes"},{}],"msg":"set_state","msg_id":7})"},
      {[&] {
         auto m = std::make_unique<JsonMsgState>();
         m->DeviceFreq = 48000;
         m->Inputs = {{UnitInputSelect::Analog, UnitInputGain::Plus4dBu, 48000}};
         return filled(std::move(m));
       },
       LR"({"device_freq":48000,"inputs":[{"freq":48000,"gain":"+4dBu","select":"analog"}],"msg":"state","msg_id":7})"},
      {[&] { return filled(std::make_unique<JsonMsgGetInputs>()); }, LR"({"msg":"get_inputs","msg_id":7})"},
      {[&] {
         auto m = std::make_unique<JsonMsgSetInputs>();
         // The three states of a route: true with an address writes the address, true with an
         // empty address writes "off", and false writes "".
         m->Inputs = {{true, SockAddr(L"127.0.0.1", 6002)}, {true, SockAddr()}, {false, SockAddr()}};
         return filled(std::move(m));
       },
       LR"({"inputs":["127.0.0.1:6002","off",""],"msg":"set_inputs","msg_id":7})"},
      {[&] {
         auto m = std::make_unique<JsonMsgInputs>();
         // Here an empty address writes "", not the "off" that a route in "set_inputs" would give.
         m->Inputs = {SockAddr(L"10.1.2.3", 7000), SockAddr()};
         return filled(std::move(m));
       },
       LR"({"inputs":["10.1.2.3:7000",""],"msg":"inputs","msg_id":7})"},
      {[&] { return filled(std::make_unique<JsonMsgGetFmFreq>()); }, LR"({"msg":"get_fm_freq","msg_id":7})"},
      {[&] {
         auto m = std::make_unique<JsonMsgSetFmFreq>();
         // The -1 shows that frequencies are signed. In the "fm_freq" row below, an empty list is
         // still written as [], unlike the inputs of "set_state", which are left out when empty.
         m->Freq = {100500, -1};
         return filled(std::move(m));
       },
       LR"({"freq":[100500,-1],"msg":"set_fm_freq","msg_id":7})"},
      {[&] { return filled(std::make_unique<JsonMsgFmFreq>()); }, LR"({"freq":[],"msg":"fm_freq","msg_id":7})"},
      {[&] { return filled(std::make_unique<JsonMsgGetFmQuality>()); }, LR"({"msg":"get_fm_quality","msg_id":7})"},
      {[&] {
         auto m = std::make_unique<JsonMsgFmQuality>();
         m->Rssi = {40, 41};
         m->Snr = {30, 31};
         m->Multipath = {2, 3};
         m->Pilot = {1, 0};
         m->Valid = {1, 1};
         return filled(std::move(m));
       },
       LR"({"msg":"fm_quality","msg_id":7,"multipath":[2,3],"pilot":[1,0],"rssi":[40,41],"snr":[30,31],"valid":[1,1]})"},
      {[&] { return filled(std::make_unique<JsonMsgGetRdsData>()); }, LR"({"msg":"get_rds_data","msg_id":7})"},
      {[&] {
         auto m = std::make_unique<JsonMsgRdsData>();
         m->Psrv = {L"RADIO 1"};
         m->Text = {L"news \u00e4"};
         m->Time = {L"12:00"};
         return filled(std::move(m));
       },
       LR"({"msg":"rds_data","msg_id":7,"psrv":["RADIO 1"],"text":["news )" L"\u00e4" LR"("],"time":["12:00"]})"},
      {[&] { return filled(std::make_unique<JsonMsgGetTime>()); }, LR"({"msg":"get_time","msg_id":7})"},
      {[&] {
         auto m = std::make_unique<JsonMsgCurTime>();
         // The 45 milliseconds are padded to "045", which keeps the text at the 23 characters that
         // reading demands.
         m->Td = MakeUnpacked(2024, 3, 5, 7, 8, 9, 45);
         m->Utc = MakeUnpacked(2024, 3, 5, 6, 8, 9, 45);
         return filled(std::move(m));
       },
       // The JSON writer escapes every "/".
       LR"({"msg":"cur_time","msg_id":7,"td":"2024\/03\/05 07:08:09.045","utc":"2024\/03\/05 06:08:09.045"})"},
      {[&] {
         auto m = std::make_unique<JsonMsgBypass>();
         // Only the true case is set by hand. The "set_bypass" row below leaves its field alone
         // and so shows that the default writes "off".
         m->Bypass = true;
         return filled(std::move(m));
       },
       LR"({"bypass":"on","msg":"bypass","msg_id":7})"},
      {[&] { return filled(std::make_unique<JsonMsgGetBypass>()); }, LR"({"msg":"get_bypass","msg_id":7})"},
      {[&] { return filled(std::make_unique<JsonMsgSetBypass>()); }, LR"({"bypass":"off","msg":"set_bypass","msg_id":7})"},
  };
  // The count is fixed by hand and not taken from the factory, so a new message type needs both a
  // row above and a new number here.
  ASSERT_EQ(rows.size(), 21u);
  for (const Row& row : rows) {
    const std::unique_ptr<JsonMsg> message = row.make();
    EXPECT_EQ(Text(*message), row.text);
    const std::unique_ptr<JsonMsg> again = Read(row.text);
    // Stops before the null pointer would be dereferenced below, and prints the text that did not
    // read.
    ASSERT_NE(again, nullptr) << row.text;
    EXPECT_EQ(typeid(*again), typeid(*message));
    EXPECT_EQ(Text(*again), row.text);
  }
}

TEST(UnitMsgCatalogueTest, DevInfoNeedsEveryKeyOfItsTypeAndRange) {
  const std::wstring whole =
      LR"({"msg":"dev_info","msg_id":1,"unit_id":"U","unit_type":"KM4","hardware":1,"firmware":1,"software":1,)"
      LR"("audio_protocol":2,"control_protocol":1,"rtp_port":%ls,"inputs":0,"outputs":0})";
  // The "%ls" is a plain marker, not a format: its three characters are replaced by the port as
  // raw JSON, so a quoted number or null can be put there as well.
  const auto withPort = [&](const wchar_t* port) {
    std::wstring text = whole;
    text.replace(text.find(L"%ls"), 3, port);
    return text;
  };
  // 4294967295 is the last value that fits a u32. The loop below tries one step past each end of
  // the range, a fraction, a number in quotes and null, each of which must fail the whole message.
  EXPECT_EQ(ReadError(withPort(L"4294967295")), L"");
  for (const wchar_t* port : {L"-1", L"4294967296", L"1.5", L"\"6000\"", L"null"}) {
    EXPECT_NE(ReadError(withPort(port)), L"") << port;
  }
  // "unit_id" is missing here, and in the next case it is a number instead of a text; the other
  // keys are all valid, so only that key can cause the error.
  EXPECT_NE(ReadError(LR"({"msg":"dev_info","msg_id":1,"unit_type":"KM4","hardware":1,"firmware":1,"software":1,)"
                      LR"("audio_protocol":2,"control_protocol":1,"rtp_port":1,"inputs":0,"outputs":0})"),
            L"");
  EXPECT_NE(ReadError(LR"({"msg":"dev_info","msg_id":1,"unit_id":5,"unit_type":"KM4","hardware":1,"firmware":1,)"
                      LR"("software":1,"audio_protocol":2,"control_protocol":1,"rtp_port":1,"inputs":0,"outputs":0})"),
            L"");
  // The same kind of failure seen through CreateFromJson: the caller gets null and not a
  // half-filled message.
  EXPECT_EQ(Read(LR"({"msg":"dev_info","msg_id":1})"), nullptr);
}

TEST(UnitMsgCatalogueTest, StateReadsWhatItCanAndFailsOnlyOnNumbersOutsideU32) {
  const std::unique_ptr<JsonMsg> state = Read(
      LR"({"msg":"state","msg_id":3,"device_freq":48000,)"
      LR"("inputs":[{"select":"aes","gain":"+4dBu"},"off",{"freq":44100},{"select":"AES","gain":1,"freq":"x"}]})");
  ASSERT_NE(state, nullptr);
  const auto& read = As<JsonMsgState>(state);
  EXPECT_EQ(read.DeviceFreq, 48000u);
  // Each of the four elements keeps its place. "off" is not an object and gives an empty setting,
  // so 44100 still lands at index 2. In the last one "AES" has the wrong case, the gain is not a
  // text and the frequency is not a number, so nothing is set.
  const std::vector<UnitInputSetting> expected = {{UnitInputSelect::Aes, UnitInputGain::Plus4dBu, 0},
                                                  {},
                                                  {UnitInputSelect::None, UnitInputGain::None, 44100},
                                                  {}};
  EXPECT_EQ(read.Inputs, expected);

  // Another type of "device_freq" or "inputs" reads as not given.
  const std::unique_ptr<JsonMsg> loose = Read(LR"({"msg":"set_state","msg_id":3,"device_freq":"48000","inputs":{}})");
  ASSERT_NE(loose, nullptr);
  // Zero stands for "not given", the same value that writing leaves out.
  EXPECT_EQ(As<JsonMsgSetState>(loose).DeviceFreq, 0u);
  EXPECT_TRUE(As<JsonMsgSetState>(loose).Inputs.empty());

  // 4294967296 is one above the u32 range. A real number outside the range is an error, while the
  // quoted "48000" above merely counted as absent.
  EXPECT_NE(ReadError(LR"({"msg":"state","msg_id":3,"device_freq":4294967296})"), L"");
  EXPECT_NE(ReadError(LR"({"msg":"state","msg_id":3,"device_freq":-1})"), L"");
  // The range check also covers the frequency inside an input, and one bad entry fails the whole
  // message.
  EXPECT_NE(ReadError(LR"({"msg":"set_state","msg_id":3,"inputs":[{"freq":5000000000}]})"), L"");

  // Nothing given writes nothing.
  EXPECT_EQ(Text(JsonMsgSetState()).find(L"device_freq"), std::wstring::npos);
  EXPECT_EQ(Text(JsonMsgSetState()).find(L"inputs"), std::wstring::npos);
}

TEST(UnitMsgCatalogueTest, RoutesAndAddressesReadOnlyDottedAddressesAndNeedAnArray) {
  const std::unique_ptr<JsonMsg> routes =
      Read(LR"({"msg":"set_inputs","msg_id":4,"inputs":["127.0.0.1:6002","off","",5,"localhost:6004","1.2.3.4"]})");
  ASSERT_NE(routes, nullptr);
  const std::vector<UnitInputRoute> expected = {{true, SockAddr(L"127.0.0.1", 6002)},
                                                {true, SockAddr()},
                                                {false, SockAddr()},
                                                {false, SockAddr()},
                                                {true, SockAddr()},
                                                {true, SockAddr()}};
  EXPECT_EQ(As<JsonMsgSetInputs>(routes).Inputs, expected);

  const std::unique_ptr<JsonMsg> inputs = Read(LR"({"msg":"inputs","msg_id":4,"inputs":["10.0.0.9:7000",7,"x:1",""]})");
  ASSERT_NE(inputs, nullptr);
  // Unreadable elements become empty addresses instead of being dropped, so four elements stay
  // four and index still equals input number.
  const std::vector<SockAddr> addresses = {SockAddr(L"10.0.0.9", 7000), SockAddr(), SockAddr(), SockAddr()};
  EXPECT_EQ(As<JsonMsgInputs>(inputs).Inputs, addresses);

  // A value that is present but not an array is an error, be it a text or an object. An absent key
  // is accepted, as the last case shows.
  EXPECT_NE(ReadError(LR"({"msg":"set_inputs","msg_id":4,"inputs":"off"})"), L"");
  EXPECT_NE(ReadError(LR"({"msg":"inputs","msg_id":4,"inputs":{}})"), L"");
  EXPECT_EQ(ReadError(LR"({"msg":"inputs","msg_id":4})"), L"");
}

// A datagram's lists are refused whole beyond the limit every list read shares, before any
// element is made: each "inputs" entry of a unit's state is a record of its own.
TEST(UnitMsgCatalogueTest, ListsAboveTheLimitAreRefusedWhole) {
  // Builds an "inputs" message with `count` copies of one element, with a comma before each but
  // the first. The cases below turn it into another type by changing its name.
  const auto inputs = [](size_t count, const wchar_t* element) {
    std::wstring text = LR"({"msg":"inputs","msg_id":4,"inputs":[)";
    for (size_t i = 0; i < count; ++i) text += (i == 0 ? L"" : L",") + std::wstring(element);
    return text + L"]}";
  };
  for (const wchar_t* type : {L"inputs", L"set_inputs"}) {
    std::wstring atLimit = inputs(JSON::kMaxListElements, L"\"1.2.3.4:5\"");
    // find returns the first "inputs", which is the value of "msg"; the key of the list comes
    // later and stays as it is.
    atLimit.replace(atLimit.find(L"inputs"), 6, type);
    EXPECT_EQ(ReadError(atLimit), L"") << type;
    std::wstring above = inputs(JSON::kMaxListElements + 1, L"\"1.2.3.4:5\"");
    above.replace(above.find(L"inputs"), 6, type);
    EXPECT_NE(ReadError(above), L"") << type;
  }
  // An empty object is a valid input of "state", so only the count, one above the limit, can make
  // this fail.
  std::wstring state = inputs(JSON::kMaxListElements + 1, L"{}");
  state.replace(state.find(L"inputs"), 6, L"state");
  EXPECT_NE(ReadError(state), L"");
}

TEST(UnitMsgCatalogueTest, ListsEndBeforeTheirFirstWrongElement) {
  const auto freq = [](std::wstring_view text) {
    const std::unique_ptr<JsonMsg> message = Read(text);
    EXPECT_NE(message, nullptr);
    // The list is returned by value because the message dies with the lambda. {99} equals none of
    // the lists expected below, so a message that does not read also fails the comparison.
    return message ? As<JsonMsgFmFreq>(message).Freq : std::vector<int32_t>{99};
  };
  // 100.5 is not an integer, so the list ends there and the valid 99000 behind it is lost too. In
  // the next case 2147483648 is one above the int32 maximum and ends the list after 1.
  EXPECT_EQ(freq(LR"({"msg":"fm_freq","msg_id":5,"freq":[100500,100.5,99000]})"), std::vector<int32_t>{100500});
  EXPECT_EQ(freq(LR"({"msg":"fm_freq","msg_id":5,"freq":[1,2147483648,3]})"), std::vector<int32_t>{1});
  EXPECT_TRUE(freq(LR"({"msg":"fm_freq","msg_id":5})").empty());
  EXPECT_TRUE(freq(LR"({"msg":"fm_freq","msg_id":5,"freq":"100500"})").empty());

  const std::unique_ptr<JsonMsg> quality =
      Read(LR"({"msg":"fm_quality","msg_id":5,"rssi":[1,2],"snr":[3,"x",4],"multipath":null,"pilot":[],"valid":[1]})");
  ASSERT_NE(quality, nullptr);
  // Each list is cut on its own: "rssi" keeps two values while "snr" keeps one. The lists of one
  // message can therefore differ in length, and whoever uses them together has to compare their
  // sizes.
  const auto& q = As<JsonMsgFmQuality>(quality);
  EXPECT_EQ(q.Rssi, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(q.Snr, std::vector<int32_t>{3});
  EXPECT_TRUE(q.Multipath.empty());
  EXPECT_TRUE(q.Pilot.empty());
  EXPECT_EQ(q.Valid, std::vector<int32_t>{1});

  const std::unique_ptr<JsonMsg> rds = Read(LR"({"msg":"rds_data","msg_id":5,"psrv":["A",1,"B"],"text":"T"})");
  ASSERT_NE(rds, nullptr);
  // Text lists follow the same rule: the number 1 ends the list, so "B" is not read. A single text
  // in place of a list, as in "text", gives an empty list.
  EXPECT_EQ(As<JsonMsgRdsData>(rds).Psrv, std::vector<std::wstring>{L"A"});
  EXPECT_TRUE(As<JsonMsgRdsData>(rds).Text.empty());
  EXPECT_TRUE(As<JsonMsgRdsData>(rds).Time.empty());
}

TEST(UnitMsgCatalogueTest, CurTimeNeedsBothTextsOfTwentyThreeCharactersAndKeepsARecordItCannotParse) {
  // 2024-03-05 06:07:08.123 UTC: the time the message is made.
  foundation::ManualClock clock(1'709'618'828LL * 10'000'000 + 1'230'000);
  // The clock counts in units of 100 ns, so 1'230'000 is the .123 of a second. The scope has to
  // stand before the first message, whose constructor takes its UTC time from the clock, and it
  // stays in force for the messages read later in this test.
  foundation::ScopedClock scope(clock);
  JsonMsgCurTime made;
  EXPECT_TRUE(SameDateTime(made.Utc, MakeUnpacked(2024, 3, 5, 6, 7, 8, 123)));

  // The constant is UTF-8 and the error text is wide, so it is converted once. One error covers
  // the three cases that follow: a text of 22 characters, an absent key and a number in place of a
  // text.
  const std::wstring missing = Utf8ToWide(JsonMsgCurTime::kMissingTimeText);
  EXPECT_EQ(ReadError(LR"({"msg":"cur_time","msg_id":6,"td":"2024/03/05 07:08:09.045","utc":"2024/03/05 06:08:09.04"})"),
            missing);
  EXPECT_EQ(ReadError(LR"({"msg":"cur_time","msg_id":6,"td":"2024/03/05 07:08:09.045"})"), missing);
  EXPECT_EQ(ReadError(LR"({"msg":"cur_time","msg_id":6,"td":20240305,"utc":"2024/03/05 06:08:09.045"})"), missing);

  const std::unique_ptr<JsonMsg> odd =
      Read(LR"({"msg":"cur_time","msg_id":6,"td":"2024/03/05 07:08:09.045","utc":"2024/03/O5 06:08:09.045"})");
  ASSERT_NE(odd, nullptr);
  // The "utc" text has a letter O in "O5" but is 23 characters long, so it passes the length check
  // and fails only in parsing. The message still reads, with "td" taken from its text and Utc left
  // at the clock's time from construction.
  EXPECT_TRUE(SameDateTime(As<JsonMsgCurTime>(odd).Td, MakeUnpacked(2024, 3, 5, 7, 8, 9, 45)));
  EXPECT_TRUE(SameDateTime(As<JsonMsgCurTime>(odd).Utc, MakeUnpacked(2024, 3, 5, 6, 7, 8, 123)));
  // The values are taken as they stand.
  const std::unique_ptr<JsonMsg> wild =
      Read(LR"({"msg":"cur_time","msg_id":6,"td":"2024/13/45 25:61:61.999","utc":"0000/00/00 00:00:00.000"})");
  ASSERT_NE(wild, nullptr);
  // No range is checked: month 13, hour 25 and second 61 come through unchanged, so code that uses
  // these fields cannot assume a real date.
  EXPECT_TRUE(SameDateTime(As<JsonMsgCurTime>(wild).Td, MakeUnpacked(2024, 13, 45, 25, 61, 61, 999)));
}

TEST(UnitMsgCatalogueTest, BypassIsOnOnlyForTheTextOn) {
  // The values are raw JSON, so the quotes belong to them. Other capitals, a boolean or a number
  // is not an error; it reads as off.
  for (const auto& [value, on] : std::vector<std::pair<std::wstring, bool>>{
           {LR"("on")", true}, {LR"("ON")", false}, {L"true", false}, {LR"("off")", false}, {L"1", false}}) {
    const std::unique_ptr<JsonMsg> message = Read(LR"({"msg":"bypass","msg_id":8,"bypass":)" + value + L"}");
    ASSERT_NE(message, nullptr) << value;
    EXPECT_EQ(As<JsonMsgBypass>(message).Bypass, on) << value;
  }
  const std::unique_ptr<JsonMsg> absent = Read(LR"({"msg":"set_bypass","msg_id":8})");
  ASSERT_NE(absent, nullptr);
  // With the key absent the message still reads, and is then no different from one that says
  // "off".
  EXPECT_FALSE(As<JsonMsgSetBypass>(absent).Bypass);
}

}  // namespace
