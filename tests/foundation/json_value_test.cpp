/*
 * Exercises JSON::Value through hand-built and random trees: type changes, indexing, member order,
 * copying, and reading by strict and forgiving getters. The strict getters throw JSON::Exception,
 * and their exact texts are compared through a helper that turns a throw into a string. The
 * forgiving getters are first checked on known cases, then on random trees, where the strict
 * getters serve as the reference: a strict failure must show up as the default or as an empty
 * optional. The random trees use member names from the same small set that the checker asks for,
 * so the two key lists have to be kept in step.
 */
#include "foundation/json/json_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using JSON::Value;
using JSON::ValueType;

// Runs the action and turns its outcome into a string, so that expected failures can sit in a
// table. Only JSON::Exception is caught; another exception type escapes and fails the calling
// test.
std::string ThrownText(const std::function<void()>& action) {
  try {
    action();
  } catch (const JSON::Exception& e) {
    return e.what();
  }
  // This marker differs from each expected text, so an action that fails to throw shows up as a
  // plain mismatch.
  return "<no exception>";
}

// Stores the number at full 64-bit width, so a narrower getter called on the result has to do its
// own range check.
Value Integer(int64_t n) {
  Value v;
  v.SetInt64(n);
  return v;
}

Value Text(const wchar_t* s) {
  Value v;
  v.SetCString(s);
  return v;
}

// The fixtures are shared by the table's lambdas, which capture them by reference.
TEST(JsonValueTest, EveryStrictFailureRaisesItsText) {
  Value object;
  object[L"a"].SetInt32(1);
  Value emptyObject;
  emptyObject.MakeObject();
  Value array;
  array[0].SetInt32(1);
  const Value text = Text(L"x");
  const Value number = Integer(5);
  Value dbl;
  dbl.SetDouble(5.0);

  // Cases that might alter a fixture by design, such as MakeArray on an object, work on a local
  // copy. A wrong type and a value out of range give different texts: GetUInt16 on a string
  // reports the type, while 65536, one past the largest uint16_t, reports overflow. Likewise an
  // empty object and a missing key in a filled one are told apart.
  const struct {
    const char* expected;
    std::function<void()> action;
  } cases[] = {
      {"access object{} item for non-object object", [&] { Value s = text; s[L"Value"]; }},
      {"access object{} item for non-object object", [&] { text.GetMember(L"a"); }},
      {"access object{} item for non-object object", [&] { text.FindMember(L"a"); }},
      {"access object{} item for non-object object", [&] { array.MemberCount(); }},
      {"access item in empty object{}", [&] { emptyObject.GetMember(L"a"); }},
      {"key not found in object{} for item access", [&] { object.GetMember(L"b"); }},
      {"enumerate object{} items for non-object object", [&] { array.ForEachMember([](auto&, auto&) {}); }},
      {"access array[] element with negative index", [&] { Value v; v[-1]; }},
      {"access array[] element with negative index", [&] { array.At(-1); }},
      {"access array[] element for non-array object", [&] { object[size_t{0}]; }},
      {"access array[] element for non-array object", [&] { object.At(0); }},
      {"index out of array bounds in array[] element access", [&] { array.At(1); }},
      {"access array[] size for non-array object", [&] { object.ArraySize(); }},
      {"access 'wstring' value for non-string object", [&] { number.GetWString(); }},
      {"access 'wstring' value for non-string object", [&] { Value().GetWStringView(); }},
      {"access 'unsigned int' value for object with another type", [&] { text.GetUInt16(); }},
      {"access 'unsigned int' value for object with another type", [&] { dbl.GetUInt32(); }},
      {"overflow 'uint16_t' value", [&] { Integer(-1).GetUInt16(); }},
      {"overflow 'uint16_t' value", [&] { Integer(65536).GetUInt16(); }},
      {"access 'int' value for object with another type", [&] { dbl.GetInt32(); }},
      {"overflow 'int32_t' value", [&] { Integer(2147483648LL).GetInt32(); }},
      {"overflow 'int32_t' value", [&] { Integer(-2147483649LL).GetInt32(); }},
      {"overflow 'uint32_t' value", [&] { Integer(-1).GetUInt32(); }},
      {"overflow 'uint32_t' value", [&] { Integer(4294967296LL).GetUInt32(); }},
      {"access 'int64_t' value for object with another type", [&] { dbl.GetInt64(); }},
      {"access 'uint64_t' value for object with another type", [&] { text.GetUInt64(); }},
      {"access 'double' value for object with another type", [&] { text.GetDouble(); }},
      {"access 'double' value for object with another type", [&] { object.GetFloat(); }},
      {"access numeric value for object with another type", [&] { text.GetBool(); }},
      {"invalid set type attempt; object already has another type", [&] { Value o = object; o.MakeArray(); }},
      {"invalid set type attempt; object already has another type", [&] { Value n = number; n.Resize(2); }},
  };
  for (const auto& c : cases) EXPECT_EQ(ThrownText(c.action), c.expected);
}

// MakeArray and indexing by number must both check the type before they touch the content, or a
// caller that catches the exception would be left with a damaged object.
TEST(JsonValueTest, FailedTypeCheckLeavesValueUnchanged) {
  Value object;
  object[L"a"].SetInt32(1);
  EXPECT_THROW(object.MakeArray(), JSON::Exception);
  EXPECT_THROW(object[0], JSON::Exception);
  EXPECT_EQ(object.GetType(), ValueType::Object);
  EXPECT_EQ(object.GetMember(L"a").GetInt32(), 1);
}

TEST(JsonValueTest, ScalarGettersConvertAndCheckRanges) {
  // The 64-bit getters reinterpret the sign instead of checking it: -1 reads as 2^64 - 1, and line
  // for line the reverse holds for SetUInt64 followed by GetInt64 below.
  EXPECT_EQ(Integer(-1).GetUInt64(), 18446744073709551615ULL);
  // These are the last values each narrower getter accepts. One step further, such as 65536 or
  // 4294967296, is an overflow in the table of strict failures.
  EXPECT_EQ(Integer(65535).GetUInt16(), 65535);
  EXPECT_EQ(Integer(-2147483648LL).GetInt32(), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(Integer(4294967295LL).GetUInt32(), 4294967295u);
  EXPECT_EQ(Integer(5).GetDouble(), 5.0);
  EXPECT_EQ(Integer(5).GetFloat(), 5.0f);
  Value v;
  v.SetUInt64(18446744073709551615ULL);
  EXPECT_EQ(v.GetInt64(), -1);

  Value big;
  big.SetDouble(1e300);
  // Narrowing to float has no range check: 1e300 lies far above the float maximum of about 3.4e38
  // and becomes infinity, not an exception.
  EXPECT_TRUE(std::isinf(big.GetFloat()));

  Value b;
  // Null counts as false for GetBool, whereas a string makes it throw.
  b.SetNull();
  EXPECT_FALSE(b.GetBool());
  b.SetBool(true);
  EXPECT_TRUE(b.GetBool());
  b.SetDouble(0.0);
  EXPECT_FALSE(b.GetBool());
  // NaN reads as true because it compares unequal to zero.
  b.SetDouble(std::nan(""));
  EXPECT_TRUE(b.GetBool());
  EXPECT_TRUE(Integer(-3).GetBool());
  EXPECT_FALSE(Integer(0).GetBool());
}

TEST(JsonValueTest, IndexGrowthUsesStepsOfSixteen) {
  Value v;
  // Indexing alone is enough to grow the array: asking for element 5 makes six elements, all
  // undefined until they are set.
  v[size_t{5}];
  EXPECT_EQ(v.ArraySize(), 6u);
  EXPECT_EQ(v.ArrayCapacity(), 16u);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(v.At(i).GetType(), ValueType::Undefined);
  // Index 16 needs 17 elements, one more than the first step of sixteen holds, so the capacity
  // goes to 32 while the size becomes exactly 17.
  v[16].SetInt32(7);
  EXPECT_EQ(v.ArraySize(), 17u);
  EXPECT_EQ(v.ArrayCapacity(), 32u);
  EXPECT_EQ(v.At(16u).GetInt32(), 7);

  Value r;
  // The second argument gives the new elements their type, and Integer elements start at 0.
  r.Resize(3, ValueType::Integer);
  ASSERT_EQ(r.ArraySize(), 3u);
  EXPECT_EQ(r.ArrayCapacity(), 16u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(r.At(i).GetInt64(), 0);
  r.Resize(1);
  EXPECT_EQ(r.ArraySize(), 1u);
  // Sixteen elements would fit a capacity of 16, yet 32 is expected: a size that is an exact
  // multiple of sixteen already takes the next step.
  r.Resize(16, ValueType::Object);
  EXPECT_EQ(r.ArrayCapacity(), 32u);
  EXPECT_EQ(r.At(15).MemberCount(), 0u);
}

// Scalar setters replace whatever the value held, while MakeArray and MakeObject accept a value of
// their own type or an undefined one and refuse others.
TEST(JsonValueTest, TypeChangesFollowTheirRules) {
  Value object;
  object[L"x"].SetString(L"y");
  // No ClearContent is needed first; the member x is dropped and the value becomes a plain
  // integer.
  object.SetInt32(5);
  EXPECT_EQ(object.GetType(), ValueType::Integer);
  EXPECT_EQ(object.GetInt32(), 5);

  Value array;
  array[2].SetInt32(3);
  // On a value that is already an array this call changes nothing, so the three elements made by
  // index 2 remain.
  array.MakeArray();
  EXPECT_EQ(array.ArraySize(), 3u);

  // Clearing keeps the array storage for reuse and leaves a value any tag accepts.
  array.ClearContent();
  EXPECT_EQ(array.GetType(), ValueType::Undefined);
  array.MakeArray();
  EXPECT_EQ(array.ArraySize(), 0u);
  EXPECT_EQ(array.ArrayCapacity(), 16u);
  array.ClearContent();
  array.MakeObject();
  EXPECT_EQ(array.MemberCount(), 0u);

  Value fresh;
  // Looking up a missing key with the brackets inserts it as an undefined member. Code that must
  // not change the object has to use FindMember or GetMember.
  fresh[L"Value"];
  EXPECT_EQ(fresh.MemberCount(), 1u);
  EXPECT_EQ(fresh.GetMember(L"Value").GetType(), ValueType::Undefined);
}

// Order follows the numeric character values, not a language's alphabet: B (66) comes before a
// (97), and a prefix comes before the longer key. U+FFFF precedes U+1F600 because each is one
// wchar_t here; with 16-bit units the latter would start with D83D and sort first.
TEST(JsonValueTest, MembersAreOrderedByCharacterValue) {
  Value v;
  for (const wchar_t* key : {L"b", L"a", L"ab", L"", L"B", L"\u00e9", L"\U0001F600", L"\uFFFF"}) v[key].SetInt32(1);
  std::vector<std::wstring> keys;
  v.ForEachMember([&](const std::wstring& key, const Value&) { keys.push_back(key); });
  const std::vector<std::wstring> expected = {L"", L"B", L"a", L"ab", L"b", L"\u00e9", L"\uFFFF", L"\U0001F600"};
  EXPECT_EQ(keys, expected);
  // A reference stays valid while other members come and go.
  Value& a = v[L"a"];
  // The hundred keys 0 to 99 sort ahead of the referenced member, so storage that shifted its
  // members on insertion would break the reference.
  for (int i = 0; i < 100; ++i) v[std::to_wstring(i)].SetInt32(i);
  a.SetInt32(42);
  EXPECT_EQ(v.GetMember(L"a").GetInt32(), 42);
}

TEST(JsonValueTest, ItemByPathCreatesObjectsAlongThePath) {
  Value v;
  // The returned reference is the last member on the path, still undefined, with the objects above
  // it already created.
  Value& steps = v.ItemByPath(L"Core/EventProcessingTime/steps", L'/');
  EXPECT_EQ(steps.GetType(), ValueType::Undefined);
  steps.SetInt32(3);
  EXPECT_EQ(v.GetMember(L"Core").GetMember(L"EventProcessingTime").GetMember(L"steps").GetInt32(), 3);

  // Nothing between two separators counts as an empty key, so this makes three levels: a, then the
  // empty name, then b.
  v.ItemByPath(L"a//b", L'/').SetInt32(1);
  EXPECT_EQ(v.GetMember(L"a").GetMember(L"").GetMember(L"b").GetInt32(), 1);
  // An empty path names the member with the empty key, not the value itself.
  v.ItemByPath(L"", L'/').SetInt32(2);
  EXPECT_EQ(v.GetMember(L"").GetInt32(), 2);

  // The member steps already holds the integer 3, and the path may not turn a number into an
  // object.
  EXPECT_EQ(ThrownText([&] { v.ItemByPath(L"Core/EventProcessingTime/steps/x", L'/'); }),
            "access object{} item for non-object object");
}

TEST(JsonValueTest, CopyIsDeepAndMoveLeavesTagAndScalars) {
  Value original;
  // Setting index 1 also creates an undefined element 0, which is why the moved list has two
  // elements further down.
  original[L"list"][1].SetString(L"text");
  Value copy = original;
  copy[L"list"][1].SetInt32(1);
  EXPECT_EQ(original.GetMember(L"list").At(1).GetWString(), L"text");

  // After a move the source keeps its type but gives up its content: an object has no members, a
  // string is empty. A number has nothing to hand over and keeps its value.
  Value moved(std::move(original));
  EXPECT_EQ(moved.GetMember(L"list").ArraySize(), 2u);
  EXPECT_EQ(original.GetType(), ValueType::Object);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(original.MemberCount(), 0u);

  Value text = Text(L"abc");
  Value taken(std::move(text));
  EXPECT_EQ(text.GetType(), ValueType::String);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(text.GetWString(), L"");
  Value number = Integer(9);
  Value numberTaken(std::move(number));
  EXPECT_EQ(number.GetInt64(), 9);  // NOLINT(bugprone-use-after-move)

  // Assigning a value's own member to it.
  Value nested;
  nested[L"inner"][L"x"].SetInt32(4);
  // The source lives inside the destination, so the assignment must secure the member before it
  // releases the old tree. The value goes from {"inner":{"x":4}} to {"x":4}, and the move below
  // reduces it to 4.
  nested = nested.GetMember(L"inner");
  EXPECT_EQ(nested.GetMember(L"x").GetInt32(), 4);
  nested = std::move(*nested.FindMember(L"x"));
  EXPECT_EQ(nested.GetInt32(), 4);
}

// At 100000 levels, one stack frame per level could exhaust the stack, so copying, writing,
// clearing and destruction have to work without recursion.
TEST(JsonValueTest, DeepTreesCopyWriteAndDieWithoutRecursion) {
  constexpr int kDepth = 100000;
  Value root;
  Value* level = &root;
  // Even levels are one-element arrays and odd levels are objects with the single key k; the
  // pointer moves down one level each time.
  for (int i = 0; i < kDepth; ++i) level = i % 2 == 0 ? &(*level)[0] : &(*level)[L"k"];
  level->SetInt32(1);
  Value copy = root;
  const std::wstring text = copy.ToString();
  // Each object adds {"k": and a closing brace, 6 characters, and each array adds 2 brackets. With
  // 50000 of both and the digit 1 inside, that is 300000 + 100000 + 1 = 400001.
  EXPECT_EQ(text.size(), static_cast<size_t>(kDepth / 2 * (1 + 5) + 1 + kDepth / 2 * (1 + 1)));
  EXPECT_EQ(text, root.ToString());
  root.ClearContent();
  EXPECT_EQ(root.GetType(), ValueType::Undefined);
}

TEST(JsonValueTest, ForgivingAndOptionalGettersOnKnownCases) {
  Value v;
  v[L"n"].SetInt32(70000);
  v[L"t"].SetString(L"on");
  v[L"f"].SetDouble(1.5);
  v[L"list"][0].SetDouble(0.5);
  v[L"list"][1].SetInt32(2);
  v[L"mixed"][0].SetInt32(1);
  v[L"mixed"][1].SetString(L"x");

  EXPECT_EQ(v.GetUInt32Or(L"absent", 7), 7u);
  EXPECT_EQ(v.GetUInt32Or(L"t", 7), 7u);
  // Here the receiver is an array, not an object; the forgiving getters answer with the default
  // for that as well.
  EXPECT_EQ(v[L"list"].GetUInt32Or(L"n", 7), 7u);
  // 70000 exceeds 65535, so the 16-bit getter falls back to the default while the 32-bit one below
  // returns the number.
  EXPECT_EQ(v.GetUInt16Or(L"n", 7), 7u);
  EXPECT_EQ(v.GetUInt32Or(L"n", 7), 70000u);
  EXPECT_EQ(v.GetDoubleOr(L"n", 0), 70000.0);
  // A double is not truncated to an integer: 1.5 counts as the wrong type and gives the default.
  EXPECT_EQ(v.GetInt32Or(L"f", -1), -1);
  EXPECT_EQ(v.GetWStringOr(L"t", L"d"), L"on");
  EXPECT_EQ(v.GetWStringOr(L"n", L"d"), L"d");
  EXPECT_FALSE(v.GetOptionalWString(L"n").has_value());
  EXPECT_EQ(v.GetOptionalWString(L"t"), std::optional<std::wstring>(L"on"));
  EXPECT_EQ(v.GetOptionalUInt16(L"n"), std::nullopt);
  EXPECT_EQ(v.GetOptionalBool(L"f"), std::optional<bool>(true));
  EXPECT_EQ(v.GetMemberOr(L"absent", JSON::Object()).GetType(), ValueType::Object);

  // Stands for a name lookup that rejects unknown names with an exception unrelated to
  // JSON::Exception; GetEnumOr must turn that into the default too.
  auto toNumber = [](std::wstring_view name) -> int32_t {
    if (name == L"on") return 1;
    throw std::invalid_argument("no such name");
  };
  EXPECT_EQ(v.GetEnumOr(L"t", int32_t{0}, toNumber), 1);
  v[L"t"].SetString(L"off");
  EXPECT_EQ(v.GetEnumOr(L"t", int32_t{-5}, toNumber), -5);

  // The old 9 shows that the output vector is emptied before reading, even when the call then
  // fails.
  std::vector<float> floats = {9};
  EXPECT_TRUE(v.GetFloatArray(L"list", floats));
  EXPECT_EQ(floats, (std::vector<float>{0.5f, 2.0f}));
  // Reading stops at the text in second place and keeps what was read before it, so a false result
  // may come with a partly filled vector.
  EXPECT_FALSE(v.GetFloatArray(L"mixed", floats));
  EXPECT_EQ(floats, std::vector<float>{1.0f});
  EXPECT_FALSE(v.GetFloatArray(L"absent", floats));
  EXPECT_TRUE(floats.empty());

  std::vector<int32_t> ints;
  auto readInt = [](const Value& e) { return e.GetInt32(); };
  EXPECT_FALSE(v.GetArrayOf(L"mixed", ints, readInt));
  EXPECT_EQ(ints, std::vector<int32_t>{1});
  EXPECT_FALSE(v.GetArrayOf(L"t", ints, readInt));
  EXPECT_FALSE(v[L"list"].GetArrayOf(L"t", ints, readInt));

  Value out;
  JSON::SetArrayOf(out, L"items", std::vector<int32_t>{4, 5}, [](Value& e, int32_t n) { e.SetInt32(n); });
  EXPECT_TRUE(out.GetArrayOf(L"items", ints, readInt));
  EXPECT_EQ(ints, (std::vector<int32_t>{4, 5}));
  out[L"text"].SetString(L"x");
  // The member already holds a string, and filling it as an array is refused as in MakeArray, not
  // silently replaced.
  EXPECT_THROW(JSON::SetArrayOf(out, L"text", ints, [](Value&, int32_t) {}), JSON::Exception);
}

TEST(JsonValueTest, OptionalOrAndListReadersOnKnownCases) {
  Value v;
  v[L"minus"].SetInt32(-1);
  v[L"text"].SetString(L"x");
  v[L"twelve"].SetInt32(12);
  v[L"half"].SetDouble(0.5);
  v[L"texts"][0].SetString(L"a");
  v[L"texts"][1].SetInt32(1);
  v[L"texts"][2].SetString(L"b");
  v[L"numbers"][0].SetInt32(1);
  v[L"numbers"][1].SetInt32(2);
  v[L"numbers"][2].SetInt32(-3);
  v[L"numbers"][3].SetInt32(4);

  // Three different reasons for having no uint32_t, a missing member, a negative number and a
  // wrong type, must all lead to the given default.
  for (const wchar_t* key : {L"absent", L"minus", L"text"}) {
    EXPECT_EQ(v.GetOptionalOr<uint32_t>(key, 7u), 7u) << key;
    EXPECT_EQ(v.GetOptionalOr<uint32_t>(key, std::nullopt), std::nullopt) << key;
  }
  EXPECT_EQ(v.GetOptionalOr<uint32_t>(L"twelve", 7u), 12u);
  EXPECT_EQ(v[L"texts"].GetOptionalOr<uint32_t>(L"twelve", 7u), 7u);  // not an object
  EXPECT_EQ(v.GetOptionalFloat(L"half"), 0.5f);
  EXPECT_EQ(v.GetOptionalFloat(L"twelve"), 12.0f);
  EXPECT_EQ(v.GetOptionalFloat(L"text"), std::nullopt);
  EXPECT_EQ(v.GetOptionalOr<uint64_t>(L"minus", std::nullopt), UINT64_MAX);  // kept by its bit pattern

  std::vector<std::wstring> texts = {L"old"};
  EXPECT_FALSE(v[L"texts"].GetStringArray(texts));
  // The number in second place ends the reading; the valid text after it is not picked up, so
  // positions never shift.
  EXPECT_EQ(texts, std::vector<std::wstring>{L"a"});
  EXPECT_FALSE(v[L"text"].GetStringArray(texts));
  EXPECT_TRUE(texts.empty());

  std::vector<uint32_t> numbers = {9};
  EXPECT_FALSE(v.GetUInt32Array(L"numbers", numbers));
  // -3 does not fit uint32_t, so only the two elements before it are kept. Once it is replaced by
  // 3, all four are read.
  EXPECT_EQ(numbers, (std::vector<uint32_t>{1, 2}));
  EXPECT_FALSE(v.GetUInt32Array(L"absent", numbers));
  EXPECT_TRUE(numbers.empty());
  v[L"numbers"][2].SetInt32(3);
  EXPECT_TRUE(v[L"numbers"].GetUInt32Array(numbers));
  EXPECT_EQ(numbers, (std::vector<uint32_t>{1, 2, 3, 4}));

  // A reader that throws on the second of three elements keeps the first.
  std::vector<int32_t> read = {7, 7, 7};
  int calls = 0;
  const auto failOnSecond = [&calls](const Value& e) {
    // A std::runtime_error from the reader ends the loop with false, just like a JSON::Exception.
    if (++calls == 2) throw std::runtime_error("bad element");
    return e.GetInt32();
  };
  EXPECT_FALSE(v[L"numbers"].GetArrayOf(read, failOnSecond));
  EXPECT_EQ(read, std::vector<int32_t>{1});
  EXPECT_FALSE(v.GetArrayOf(L"absent", read, failOnSecond));
  EXPECT_TRUE(read.empty());

  Value array;
  // An empty list must still turn the undefined value into an array; otherwise ToString would
  // throw instead of giving [].
  EXPECT_TRUE(JSON::SetArrayOf(array, std::vector<int32_t>{}, [](Value& e, int32_t n) { e.SetInt32(n); }));
  EXPECT_EQ(array.ToString(), L"[]");
  JSON::SetArrayOf(array, std::vector<int32_t>{4, 5}, [](Value& e, int32_t n) { e.SetInt32(n); });
  EXPECT_EQ(array.ToString(), L"[4,5]");
}

// Builds a random tree whose members use a small set of keys, so that every getter meets every
// kind of value.
Value RandomTree(std::mt19937_64& rng, int depth) {
  Value v;
  // Below depth 3 the choice shrinks to cases 0 to 6, which hold no containers, so no node lies
  // deeper than 4 and the recursion ends.
  switch (rng() % (depth > 3 ? 7 : 9)) {
    case 0:
      break;  // undefined
    case 1:
      v.SetNull();
      break;
    case 2:
      v.SetBool(rng() % 2 == 0);
      break;
    case 3:
      // The random shift spreads the numbers over all magnitudes; without it almost all would be
      // far too large for the 16-bit and 32-bit getters to accept.
      v.SetInt64(static_cast<int64_t>(rng()) >> (rng() % 64));
      break;
    case 4: {
      const double specials[] = {0.0, -0.0, 1e300, -1e-300, std::nan(""), std::numeric_limits<double>::infinity()};
      // About a third are special values; the rest are whole numbers below 1000000 scaled by a
      // power of two from -40 to 39.
      v.SetDouble(rng() % 3 == 0 ? specials[rng() % 6] : std::ldexp(static_cast<double>(rng() % 1000000), static_cast<int>(rng() % 80) - 40));
      break;
    }
    case 5:
    case 6:
      v.SetString(std::wstring(rng() % 4, static_cast<wchar_t>(L'a' + rng() % 3)));
      break;
    case 7:
      // Up to four writes go to indexes 0 to 5, so repeats overwrite and skipped positions stay
      // undefined. With no write at all the value itself stays undefined.
      for (int i = static_cast<int>(rng() % 5); i > 0; --i) v[static_cast<size_t>(rng() % 6)] = RandomTree(rng, depth + 1);
      break;
    default:
      // The names run from a to d, matching the keys that CheckForgivingGetters asks for.
      for (int i = static_cast<int>(rng() % 6); i > 0; --i) v[std::wstring(1, static_cast<wchar_t>(L'a' + rng() % 4))] = RandomTree(rng, depth + 1);
      break;
  }
  return v;
}

// Gives the reference answer for the forgiving getters: a receiver that is no object, a missing
// member, a wrong type and an overflow all become an empty optional.
template <typename T, typename Strict>
std::optional<T> StrictMember(const Value& v, std::wstring_view key, Strict&& strict) {
  try {
    const Value* member = v.FindMember(key);
    if (member == nullptr) return std::nullopt;
    return strict(*member);
  } catch (const JSON::Exception&) {
    return std::nullopt;
  }
}

void CheckForgivingGetters(const Value& v) {
  // RandomTree never creates zz, so this key always takes the path of a missing member.
  for (const wchar_t* key : {L"a", L"b", L"c", L"d", L"zz"}) {
    const auto u16 = StrictMember<uint16_t>(v, key, [](const Value& m) { return m.GetUInt16(); });
    EXPECT_EQ(v.GetUInt16Or(key, 11), u16.value_or(11));
    EXPECT_EQ(v.GetOptionalUInt16(key), u16);
    const auto i32 = StrictMember<int32_t>(v, key, [](const Value& m) { return m.GetInt32(); });
    EXPECT_EQ(v.GetInt32Or(key, -11), i32.value_or(-11));
    const auto u32 = StrictMember<uint32_t>(v, key, [](const Value& m) { return m.GetUInt32(); });
    EXPECT_EQ(v.GetUInt32Or(key, 11), u32.value_or(11));
    EXPECT_EQ(v.GetOptionalUInt32(key), u32);
    const auto i64 = StrictMember<int64_t>(v, key, [](const Value& m) { return m.GetInt64(); });
    EXPECT_EQ(v.GetInt64Or(key, -11), i64.value_or(-11));
    const auto u64 = StrictMember<uint64_t>(v, key, [](const Value& m) { return m.GetUInt64(); });
    EXPECT_EQ(v.GetUInt64Or(key, 11), u64.value_or(11));
    EXPECT_EQ(v.GetOptionalUInt64(key), u64);
    const auto f = StrictMember<float>(v, key, [](const Value& m) { return m.GetFloat(); });
    const float gotF = v.GetFloatOr(key, 1.25f);
    // NaN is unequal to itself, so two NaN results have to be matched separately from the plain
    // comparison.
    EXPECT_TRUE(f.has_value() ? (gotF == *f || (std::isnan(gotF) && std::isnan(*f))) : gotF == 1.25f);
    const auto d = StrictMember<double>(v, key, [](const Value& m) { return m.GetDouble(); });
    const double gotD = v.GetDoubleOr(key, 1.25);
    EXPECT_TRUE(d.has_value() ? (gotD == *d || (std::isnan(gotD) && std::isnan(*d))) : gotD == 1.25);
    const auto b = StrictMember<bool>(v, key, [](const Value& m) { return m.GetBool(); });
    EXPECT_EQ(v.GetBoolOr(key, true), b.value_or(true));
    EXPECT_EQ(v.GetOptionalBool(key), b);
    const auto s = StrictMember<std::wstring>(v, key, [](const Value& m) { return m.GetWString(); });
    EXPECT_EQ(v.GetWStringOr(key, L"default"), s.value_or(L"default"));
    EXPECT_EQ(v.GetOptionalWString(key), s);
    // The optional forms with a default: the strict value when it reads, else the default as given.
    EXPECT_EQ(v.GetOptionalOr<uint32_t>(key, 7u), u32.has_value() ? u32 : 7u);
    EXPECT_EQ(v.GetOptionalOr<uint64_t>(key, std::nullopt), u64);
    EXPECT_EQ(v.GetOptionalOr<bool>(key, true), b.has_value() ? b : true);
    EXPECT_EQ(v.GetOptionalOr<std::wstring>(key, L"d"), s.has_value() ? s : L"d");
    const auto of = v.GetOptionalFloat(key);
    EXPECT_EQ(of.has_value(), f.has_value());
    if (of && f && !std::isnan(*f)) {
      EXPECT_EQ(*of, *f);
    }
    EXPECT_EQ(v.GetOptionalOr<float>(key, 2.5f).has_value(), true);
    // The converter throws an int for an empty text, so GetEnumOr must catch more than
    // std::exception. A text such as bb gives its length, 2.
    EXPECT_EQ(v.GetEnumOr(key, -1, [](std::wstring_view t) -> int { return t.empty() ? throw 1 : static_cast<int>(t.size()); }),
              s.has_value() && !s->empty() ? static_cast<int>(s->size()) : -1);
    std::vector<float> floats;
    // The results of the list readers are ignored here; what counts is that they do not throw,
    // whatever the member is.
    v.GetFloatArray(key, floats);
    std::vector<std::wstring> texts;
    v.GetArrayOf(key, texts, [](const Value& e) { return e.GetWString(); });
    // FindMember throws on a value that is no object, so the type is tested first.
    const Value* member = v.GetType() == ValueType::Object ? v.FindMember(key) : nullptr;
    // A member that exists but is undefined is returned as it is; the default stands in only for a
    // missing one.
    EXPECT_EQ(v.GetMemberOr(key, JSON::Object()).GetType(), member != nullptr ? member->GetType() : ValueType::Object);
  }
}

// Visits a node before its children, scalars included, so the getters also meet receivers that
// have no members. It recurses, which suits the shallow random trees but not the 100000-level one.
void VisitAll(const Value& v, const std::function<void(const Value&)>& visit) {
  visit(v);
  if (v.GetType() == ValueType::Object) {
    v.ForEachMember([&](const std::wstring&, const Value& m) { VisitAll(m, visit); });
  } else if (v.GetType() == ValueType::Array) {
    for (size_t i = 0; i < v.ArraySize(); ++i) VisitAll(v.At(i), visit);
  }
}

TEST(JsonValueTest, ForgivingGettersNeverThrowOnRandomTrees) {
  // The fixed seed makes a failure repeatable with the same build. Some expressions in RandomTree
  // draw twice in unspecified order, so another compiler may produce other trees.
  std::mt19937_64 rng(20240611);
  for (int round = 0; round < 300; ++round) {
    const Value tree = RandomTree(rng, 0);
    VisitAll(tree, [](const Value& node) { EXPECT_NO_THROW(CheckForgivingGetters(node)); });
  }
}

// A text of 300 characters is cut to its first 255, and a copy of the exception carries the same
// shortened text.
TEST(JsonValueTest, ExceptionKeepsAtMost255Characters) {
  const std::string longText(300, 'x');
  const JSON::Exception e(longText);
  EXPECT_EQ(std::string(e.what()), longText.substr(0, 255));
  const JSON::Exception copy = e;
  EXPECT_STREQ(copy.what(), e.what());
}

// Vectors of different length are unequal, and NaN makes two otherwise identical vectors unequal.
// Two absent texts are equal, but an absent one differs from a present one.
TEST(JsonValueTest, RecordComparisons) {
  EXPECT_TRUE(EqualFloatVectors({1, 2}, {1, 2}));
  EXPECT_FALSE(EqualFloatVectors({1, 2}, {1}));
  EXPECT_FALSE(EqualFloatVectors({std::nanf("")}, {std::nanf("")}));
  EXPECT_TRUE(EqualOptionalWString(std::nullopt, std::nullopt));
  EXPECT_FALSE(EqualOptionalWString(L"a", std::nullopt));
  EXPECT_TRUE(EqualOptionalWString(L"a", L"a"));
  EXPECT_FALSE(EqualOptionalWString(L"a", L"b"));
}

}  // namespace
