#pragma once
// JSON texts in tests: a text parsed into a value (a text that does not parse fails the test),
// and the compact text a record's writer gives.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "foundation/json/json_parse.h"
#include "foundation/json/json_value.h"

namespace test_support {

inline JSON::Value Parse(std::wstring_view text) {
  JSON::Value json;
  EXPECT_TRUE(JSON::ParseText(text, json)) << std::wstring(text);
  return json;
}

template <typename Record>
std::wstring Written(const Record& record) {
  JSON::Value json;
  record.ToJson(json);
  return json.ToString();
}

}  // namespace test_support
