// A message's log line is the start of its text, every password masked, and the whole text's
// length; it is written from the message's members, a list one record's tree at a time, so that
// a long list costs no more to log than the few KiB the line keeps.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/json/json_value.h"
#include "foundation/text/format.h"
#include "foundation/text/utf8.h"
#include "links/json_msg/log_masking.h"
#include "media/impl/library_init_term.h"
#include "support/allocation_counter.h"
#include "support/message_text.h"
#include "support/product_catalogue_samples.h"

namespace {

using Network::JsonMsg;

void MaskPasswords(JSON::Value& json) {
  if (json.GetType() == JSON::ValueType::Array) {
    for (size_t i = 0; i < json.ArraySize(); ++i) MaskPasswords(json[i]);
    return;
  }
  if (json.GetType() != JSON::ValueType::Object) return;
  std::vector<std::wstring> keys;
  json.ForEachMember([&keys](const std::wstring& key, const JSON::Value&) { keys.push_back(key); });
  for (const std::wstring& key : keys) {
    JSON::Value& member = *json.FindMember(key);
    if (Network::IsPasswordKey(key)) {
      member = JSON::Value();
      member.SetString(L"*****");
    } else {
      MaskPasswords(member);
    }
  }
}

// The log text made the plain way, from the message's whole tree and text.
std::wstring LogTextFromTheWholeText(const JsonMsg& message) {
  JSON::Value json;
  EXPECT_TRUE(message.Serialize(json).IsOk());
  MaskPasswords(json);
  const std::wstring text = json.ToString();
  if (text.size() <= JsonMsg::kLogTextChars) return text;
  return text.substr(0, JsonMsg::kLogTextChars) +
         FormatWString(L" ... (%llu characters in all)", static_cast<unsigned long long>(text.size()));
}

TEST(MessageLogTextTest, EveryCatalogueMessageLogsItsMaskedText) {
  const media::impl::LibraryInitTerm library;
  for (const test_support::CatalogueSample& sample : test_support::kCatalogueSamples) {
    const std::unique_ptr<JsonMsg> message = test_support::Receive(Utf8ToWide(sample.text));
    ASSERT_NE(message, nullptr) << sample.type;
    EXPECT_EQ(message->ToLogText(), LogTextFromTheWholeText(*message)) << sample.type;
  }
}

// A conversation list of `count` copies of the catalogue's conversation (one of 1.5 KB), or of
// empty records (each of which a reader fills with its defaults).
std::wstring ConversationList(size_t count, bool empty) {
  JSON::Value conversation;
  for (const test_support::CatalogueSample& s : test_support::kCatalogueSamples) {
    if (s.type != "conversations-list") continue;
    conversation = test_support::Parse(Utf8ToWide(s.text)).GetMember(L"Conversations").At(0);
  }
  JSON::Value list;
  list[L"msg"].SetString(L"conversations-list");
  list[L"msg_id"].SetInt64(1);
  JSON::Value& conversations = list[L"Conversations"];
  conversations.MakeArray();
  for (size_t i = 0; i < count; ++i) {
    if (empty) {
      conversations[i].MakeObject();
    } else {
      conversations[i] = conversation;
    }
  }
  return list.ToString();
}

// At the verbose level every message received and sent is logged: a list of 493 KB, or one of
// 12 KB whose 4096 empty records each write a whole record, gives its line from one record's
// tree at a time.
TEST(MessageLogTextTest, ALongListIsLoggedWithoutItsWholeTree) {
  const media::impl::LibraryInitTerm library;
  const std::wstring readable = ConversationList(228, false);
  const std::wstring empties = ConversationList(JSON::kMaxListElements, true);
  ASSERT_GT(readable.size(), 480u * 1024);
  ASSERT_LT(readable.size(), 500u * 1024);
  ASSERT_LT(empties.size(), 13u * 1024);
  for (const std::wstring* text : {&readable, &empties}) {
    const std::unique_ptr<JsonMsg> message = test_support::Receive(*text);
    ASSERT_NE(message, nullptr);
    const std::wstring expected = LogTextFromTheWholeText(*message);
    std::wstring logged;
    uint64_t peak = 0;
    {
      test_support::AllocatedBytesPeak measure;
      logged = message->ToLogText();
      peak = measure.Peak();
    }
    EXPECT_EQ(logged, expected);
    EXPECT_NE(logged.find(L" characters in all)"), std::wstring::npos);
    EXPECT_LT(peak, 4u * 1024 * 1024) << "bytes at the highest point, for a text of " << text->size();
  }
}

}  // namespace
