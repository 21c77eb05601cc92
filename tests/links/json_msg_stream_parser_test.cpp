#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "foundation/json/json_parse.h"
#include "foundation/text/utf8.h"
#include "links/json_msg/json_msg_stream_parser.h"
#include "links/json_msg/json_stream_parser.h"
#include "support/allocation_counter.h"
#include "support/counting_debug_log.h"

namespace {

using Network::JsonMsgStreamParser;

// What came out of a stream: each message's compact text and attachment, and each error text.
struct Output {
  std::vector<std::wstring> texts;
  std::vector<std::string> attachments;
  std::vector<std::wstring> errors;
  bool operator==(const Output&) const = default;
};

// Feeds `bytes` in pieces of the given sizes (the rest in one piece), calling again with what
// each call did not consume.
Output Feed(JsonMsgStreamParser& parser, const std::string& bytes, const std::vector<size_t>& pieces = {}) {
  Output out;
  size_t at = 0;
  size_t piece = 0;
  while (at < bytes.size()) {
    size_t end = piece < pieces.size() ? std::min(bytes.size(), at + pieces[piece++]) : bytes.size();
    while (at < end) {
      ErrInfo error = ERR_INFO("test");
      const JSON::Value* value = nullptr;
      std::vector<uint8_t> attachment;
      const size_t used = parser.ConsumeUtf8Stream(reinterpret_cast<const uint8_t*>(bytes.data()) + at, end - at,
                                                   error, value, attachment);
      at += used;
      if (!error.IsOk()) out.errors.push_back(error.GetErrorText());
      error.MarkHandled();
      if (value != nullptr) {
        out.texts.push_back(value->ToString());
        out.attachments.emplace_back(attachment.begin(), attachment.end());
      }
      if (used == 0) return out;
    }
  }
  return out;
}

Output Feed(const std::string& bytes, const std::vector<size_t>& pieces = {}) {
  JsonMsgStreamParser parser(nullptr);
  return Feed(parser, bytes, pieces);
}

std::string Frame(const std::string& text, const std::string& attachment = {}) {
  return text + '\0' + attachment;
}

TEST(JsonMsgStreamParserTest, StopsRightAfterEachWholeMessage) {
  JsonMsgStreamParser parser(nullptr);
  const std::string two = Frame(R"({"a":1})") + Frame(R"({"att":3})", "xyz") + "ab";
  ErrInfo error = ERR_INFO("test");
  const JSON::Value* value = nullptr;
  std::vector<uint8_t> attachment{9};
  const auto* data = reinterpret_cast<const uint8_t*>(two.data());
  EXPECT_EQ(parser.ConsumeUtf8Stream(data, two.size(), error, value, attachment), 8u);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->ToString(), LR"({"a":1})");
  EXPECT_EQ(attachment, std::vector<uint8_t>{9}) << "left as it was without an attachment";
  value = nullptr;
  EXPECT_EQ(parser.ConsumeUtf8Stream(data + 8, two.size() - 8, error, value, attachment), 13u);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(attachment, (std::vector<uint8_t>{'x', 'y', 'z'}));
  value = nullptr;
  EXPECT_EQ(parser.ConsumeUtf8Stream(data + 21, 2, error, value, attachment), 2u);
  EXPECT_EQ(value, nullptr);
  EXPECT_TRUE(error.IsOk());
}

TEST(JsonMsgStreamParserTest, TextRules) {
  struct Case {
    const char* name;
    std::string bytes;
    Output expected;
  };
  const Case cases[] = {
      {"empty text", Frame(""), {{}, {}, {L"Parse error"}}},
      {"rest after a value ignored", Frame("{}abc"), {{L"{}"}, {""}, {}}},
      {"att beyond the count is the next text", Frame(R"({"att":3})", "12345"), {{LR"({"att":3})"}, {"123"}, {}}},
      {"att as text", Frame(R"({"att":"3"})") + Frame("{}"), {{LR"({"att":"3"})", L"{}"}, {"", ""}, {}}},
      {"att as double", Frame(R"({"att":3.0})") + Frame("{}"), {{LR"({"att":3.0})", L"{}"}, {"", ""}, {}}},
      {"negative att", Frame(R"({"att":-1})") + Frame("[1]"), {{L"[1]"}, {""}, {L"Attachment size is less than 0"}}},
      {"garbage then a message", Frame("garbage") + Frame("{}"), {{L"{}"}, {""}, {L"Parse error"}}},
      {"UTF-8 text", Frame("{\"k\":\"\xC3\xA9\"}"), {{L"{\"k\":\"\u00e9\"}"}, {""}, {}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Feed(c.bytes), c.expected) << c.name;
}

TEST(JsonMsgStreamParserTest, AnySplitOfTheStreamGivesTheSameMessages) {
  std::string stream;
  stream += Frame(R"({"msg":"ping","msg_id":1})");
  stream += Frame(R"({"msg":"x","att":4})", std::string("\0\xFF\0z", 4));
  stream += Frame("nope");
  stream += Frame(R"({"att":-5})");
  stream += Frame(R"({"s":"\u00e9\ud83d\ude00","att":1})", "!");
  stream += Frame("{}");
  const Output whole = Feed(stream);
  ASSERT_EQ(whole.texts.size(), 4u);
  ASSERT_EQ(whole.errors.size(), 2u);
  EXPECT_EQ(Feed(stream, std::vector<size_t>(stream.size(), 1)), whole);
  std::mt19937 random(12345);
  for (int split = 0; split < 1000; ++split) {
    std::vector<size_t> pieces;
    for (size_t total = 0; total < stream.size();) {
      pieces.push_back(1 + random() % 20);
      total += pieces.back();
    }
    ASSERT_EQ(Feed(stream, pieces), whole) << "split " << split;
  }
}

// A text is decoded to wide text in pieces; the value is the one the whole text decoded at once
// gives, also where a piece ends inside a character and where a byte that is not UTF-8 (even one
// after the value) makes the whole text read as broken.
TEST(JsonMsgStreamParserTest, LongTextsReadAsTheirWholeDecodedText) {
  std::string strings = "[";
  while (strings.size() < 3 * JSON::StreamParser::kPieceBytes) strings += "\"a\xC3\xA9\xF0\x9F\x98\x80\",";
  strings += "1]";
  std::string brokenAtTheEnd = strings;
  brokenAtTheEnd.insert(brokenAtTheEnd.size() - 4, "\xFF");  // inside the last string
  const std::string brokenAfterTheValue = strings + " \xFF";
  for (const std::string& text : {strings, brokenAtTheEnd, brokenAfterTheValue}) {
    JSON::Value whole;
    ASSERT_TRUE(JSON::ParseText(Utf8ToWide(text), whole));
    EXPECT_EQ(Feed(Frame(text)), (Output{{whole.ToString()}, {""}, {}}));
  }
}

TEST(JsonMsgStreamParserTest, ATextWhoseTreeGoesBeyondTheBudgetIsDroppedAndTheLinkGoesOn) {
  Network::JsonMsgStreamLimits limits;
  limits.maxTreeBytes = 64 * 1024;
  std::string records = "[{}";
  while (records.size() < 20 * 1024) records += ",{}";
  records += "]";
  const std::string longText = "\"" + std::string(20 * 1024, 'x') + "\"";
  JsonMsgStreamParser parser(nullptr, limits);
  // 6800 values of 64 bytes, and 20480 characters of 4 bytes, are beyond 64 KiB.
  const Output out = Feed(parser, Frame(records) + Frame(longText) + Frame(R"({"k":[1,"x"]})"));
  EXPECT_EQ(out, (Output{{LR"({"k":[1,"x"]})"}, {""},
                         {L"Parse error: the text of " + std::to_wstring(records.size()) +
                              L" bytes would take more than 65536 bytes in memory",
                          L"Parse error: the text of " + std::to_wstring(longText.size()) +
                              L" bytes would take more than 65536 bytes in memory"}}));
  EXPECT_FALSE(parser.LimitExceeded());
  // Under the budget the same kind of text reads as ever.
  const std::string fewer = "[{},{},{}]";
  EXPECT_EQ(Feed(parser, Frame(fewer)), (Output{{L"[{},{},{}]"}, {""}, {}}));
}

// A string or key of 16 MiB, the most a text may hold, is four times the tree's budget as wide
// text: it is refused before its storage outgrows the budget, so the text and the tree together
// never hold much more than the two limits.
TEST(JsonMsgStreamParserTest, ALongStringOrKeyStaysWithinTheTreeBudgetAtEveryMoment) {
  const Network::JsonMsgStreamLimits limits;
  const size_t length = limits.maxTextBytes - 16;
  for (const std::string& text : {"{\"s\":\"" + std::string(length, 'x') + "\"}",
                                  "{\"" + std::string(length, 'k') + "\":1}"}) {
    const std::string frame = Frame(text);
    JsonMsgStreamParser parser(nullptr);
    Output out;
    uint64_t peak = 0;
    {
      test_support::AllocatedBytesPeak measure;
      out = Feed(parser, frame);
      peak = measure.Peak();
    }
    EXPECT_EQ(out.errors, std::vector<std::wstring>{L"Parse error: the text of " + std::to_wstring(text.size()) +
                                                    L" bytes would take more than 16777216 bytes in memory"});
    EXPECT_LT(peak, limits.maxTextBytes + limits.maxTreeBytes + 8u * 1024 * 1024) << "bytes at the highest point";
  }
}

// An attachment that arrives in pieces grows its storage as the bytes come, never beyond the
// count its text announced.
TEST(JsonMsgStreamParserTest, AnAttachmentTakesNoMoreThanItsCount) {
  const size_t count = 9 * 1024 * 1024 + 1;
  const std::string frame = Frame("{\"att\":" + std::to_string(count) + "}", std::string(count, 'a'));
  JsonMsgStreamParser parser(nullptr);
  std::vector<size_t> pieces(frame.size() / (64 * 1024) + 1, 64 * 1024);
  uint64_t peak = 0;
  Output out;
  {
    test_support::AllocatedBytesPeak measure;
    out = Feed(parser, frame, pieces);
    peak = measure.Peak();
  }
  ASSERT_EQ(out.attachments.size(), 1u);
  EXPECT_EQ(out.attachments[0].size(), count);
  // The storage and its copy into the output; a doubling past the count would hold 16 MiB more.
  EXPECT_LT(peak, 2 * count + 4u * 1024 * 1024) << "bytes at the highest point";
}

TEST(JsonMsgStreamParserTest, PeersBeyondTheLimitsAreRefused) {
  Network::JsonMsgStreamLimits limits;
  limits.maxTextBytes = 16;
  limits.maxAttachmentBytes = 4;
  {
    JsonMsgStreamParser parser(nullptr, limits);
    const Output out = Feed(parser, Frame(R"({"a":"0123456789abcdef"})") + Frame("{}"), {10, 10, 10});
    ASSERT_EQ(out.errors.size(), 1u);
    EXPECT_NE(out.errors[0].find(L"longer than the limit of 16 bytes"), std::wstring::npos);
    EXPECT_TRUE(out.texts.empty());
    EXPECT_TRUE(parser.LimitExceeded());
  }
  {
    JsonMsgStreamParser parser(nullptr, limits);
    const Output out = Feed(parser, Frame(R"({"att":5})", "12345") + Frame("{}"));
    ASSERT_EQ(out.errors.size(), 1u);
    EXPECT_NE(out.errors[0].find(L"above the limit of 4 bytes"), std::wstring::npos);
    EXPECT_TRUE(parser.LimitExceeded());
  }
  JsonMsgStreamParser parser(nullptr, limits);
  EXPECT_EQ(Feed(parser, Frame(R"({"att":4})", "1234")).attachments, std::vector<std::string>{"1234"});
  EXPECT_FALSE(parser.LimitExceeded());
}

// An encoder that reverses each text; "!" fails.
struct ReversingEncoder final : Network::INetworkEncoder {
  ErrInfo Encode(Network::Packet&) override { return ERR_INFO("ReversingEncoder::Encode"); }
  ErrInfo Decode(const std::string& text, std::string& decoded) override {
    ErrInfo result = ERR_INFO("ReversingEncoder::Decode");
    if (text == "!") return result.SetText(L"cannot decode");
    decoded.assign(text.rbegin(), text.rend());
    return result;
  }
};

// Of the texts one call finds unreadable the first is the caller's to report; the others leave
// no line of their own, so that a run of broken texts cannot write one line each.
TEST(JsonMsgStreamParserTest, OnlyTheFirstUnreadableTextOfACallIsReported) {
  ScopedCountingDebugLog log;
  JSON::StreamParser parser(nullptr);
  std::string input;
  for (int i = 0; i < 100; ++i) input += Frame("{\"broken\"");
  input += Frame("{}");
  (void)parser.SetUtf8Stream(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  {
    ErrInfo error = ERR_INFO("test");
    const JSON::Value* value = parser.GetNextValue(error);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->ToString(), L"{}");
    EXPECT_EQ(error.GetErrorText(), L"Parse error");
    error.MarkHandled();
  }
  EXPECT_EQ(log.Log().Count(), 0u);
}

TEST(JsonMsgStreamParserTest, StreamParserDecodesEachTextAndKeepsUnfinishedOnes) {
  ReversingEncoder encoder;
  JSON::StreamParser parser(&encoder);
  const std::string input = std::string("!") + '\0' + "}1:\"a\"{" + '\0' + "]2[";
  ASSERT_TRUE(parser.SetUtf8Stream(reinterpret_cast<const uint8_t*>(input.data()), input.size()).IsOk());
  ErrInfo error = ERR_INFO("test");
  const JSON::Value* value = parser.GetNextValue(error);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->ToString(), LR"({"a":1})");
  EXPECT_EQ(error.GetErrorText(), L"cannot decode");
  error = ERR_INFO("test");
  EXPECT_EQ(parser.GetNextValue(error), nullptr);
  const std::string end(1, '\0');
  ASSERT_TRUE(parser.SetUtf8Stream(reinterpret_cast<const uint8_t*>(end.data()), 1).IsOk());
  value = parser.GetNextValue(error);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->ToString(), L"[2]");
}

}  // namespace
