// The malformed forms of a message that the fake servers send.

#include <gtest/gtest.h>

#include "malformed_messages.h"

namespace fake_servers {
namespace {

// Checks that a message yields three malformed variants in a fixed order, with "msg" and "msg_id"
// left intact in each, and none when it has no other members.
TEST(MalformedMessagesTest, WrongTypesAtTheTopAndAtEveryDepthAndNumbersForElements) {
  const nlohmann::json message = nlohmann::json::parse(
      R"({"msg":"m","msg_id":4,"name":"n","count":2,"flag":true,"list":[{"id":"a"},3],"record":{"inner":{"x":1}},"none":null})");
  const std::vector<nlohmann::json> forms = MalformedForms(message);
  ASSERT_EQ(forms.size(), 3u);
  // Only top-level members change type: text becomes 7, numbers and booleans "7", an array an
  // object, an object 7, null an array.
  EXPECT_EQ(forms[0], nlohmann::json::parse(
                          R"({"msg":"m","msg_id":4,"name":7,"count":"7","flag":"7","list":{"0":1},"record":7,"none":[]})"));
  // Here arrays and objects keep their shape and the values inside them change.
  EXPECT_EQ(forms[1], nlohmann::json::parse(R"({"msg":"m","msg_id":4,"name":7,"count":"7","flag":"7",)"
                                            R"("list":[{"id":7},"7"],"record":{"inner":{"x":"7"}},"none":[]})"));
  // Only array elements change, each into its position counted from 1.
  EXPECT_EQ(forms[2], nlohmann::json::parse(R"({"msg":"m","msg_id":4,"name":"n","count":2,"flag":true,)"
                                            R"("list":[1,2],"record":{"inner":{"x":1}},"none":null})"));
  EXPECT_TRUE(MalformedForms(nlohmann::json::parse(R"({"msg":"reset","msg_id":1})")).empty());
}

}  // namespace
}  // namespace fake_servers
