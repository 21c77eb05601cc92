/*
 * Checks constant tables that translate between enum or integer values and their names, partly
 * while compiling and partly at run time. Reading a name is an exact, case-sensitive match. A miss
 * comes back empty from Find and FindOptional, but as a fallback value from ValueOf. Plain tables
 * read back just the names they write, while alias tables also accept the further names listed for
 * a value.
 */
#include "foundation/text/enum_name_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cwchar>
#include <optional>
#include <string>

namespace {

// The values jump from 4 to 240, so 5 can stand for a value inside the range that has no row.
enum class ChannelMode : uint32_t { Off = 0, Listen = 1, Speak = 2, Dialog = 3, Tap = 4, Disabled = 240 };

constexpr auto kModeNames = MakeEnumNameTable<ChannelMode>({
    {ChannelMode::Off, L"Off"},
    {ChannelMode::Listen, L"Listen"},
    {ChannelMode::Speak, L"Speak"},
    {ChannelMode::Dialog, L"Dialog"},
    {ChannelMode::Tap, L"Tap"},
    {ChannelMode::Disabled, L"Disabled"},
});

// Tables are built while compiling, so a table is a constant that any static initialiser of any
// unit may read.
static_assert(kModeNames.NameOf(ChannelMode::Disabled) == L"Disabled");
static_assert(kModeNames.NameOf(static_cast<ChannelMode>(5)).empty());
static_assert(kModeNames.Find(L"Tap") == ChannelMode::Tap);
static_assert(!kModeNames.Find(L"tap").has_value());
// Lower-case "off" matches no row, so Off is the fallback of a table without a set default, not a
// match. The next check passes Dialog as the fallback and gets that instead.
static_assert(kModeNames.ValueOf(L"off") == ChannelMode::Off);
static_assert(kModeNames.ValueOf(L"off", ChannelMode::Dialog) == ChannelMode::Dialog);
// constinit stops the build if this copy needed run-time initialisation. The row-by-row test reads
// through it, so it also shows that a copied table keeps its names.
constinit const auto kConstantInitialised = kModeNames;

// Repeated values keep their first name; a repeated name reads as the smallest value.
enum class Wide : int64_t { Low = -5, Zero = 0, High = 1LL << 40 };
// High is listed before Low under the same name, so taking the first matching row would give High.
constexpr auto kRepeats = MakeEnumNameTable<Wide>({
    {Wide::High, L"Same"},
    {Wide::Zero, L"Zero"},
    {Wide::Zero, L"SecondZero"},
    {Wide::Low, L"Same"},
});

TEST(EnumNameTableTest, PlainTableKeepsFirstNamesAndSmallestValues) {
  EXPECT_EQ(kRepeats.NameOf(Wide::Zero), L"Zero");
  EXPECT_EQ(kRepeats.NameOf(Wide::High), L"Same");
  EXPECT_EQ(kRepeats.NameOf(Wide::Low), L"Same");
  // Low is -5, so this also needs a signed comparison: as an unsigned number -5 would exceed 1 <<
  // 40 and the name would read as High.
  EXPECT_EQ(kRepeats.Find(L"Same"), Wide::Low);
  // A plain table does not read the names that no value writes.
  EXPECT_FALSE(kRepeats.Find(L"SecondZero").has_value());
  EXPECT_TRUE(kRepeats.Contains(Wide::High));
  EXPECT_FALSE(kRepeats.Contains(static_cast<Wide>(1)));
}

TEST(EnumNameTableTest, LookupsAreExactOverEveryRow) {
  for (const auto& [value, name] : {std::pair{ChannelMode::Off, L"Off"}, {ChannelMode::Listen, L"Listen"},
                                    {ChannelMode::Speak, L"Speak"}, {ChannelMode::Dialog, L"Dialog"},
                                    {ChannelMode::Tap, L"Tap"}, {ChannelMode::Disabled, L"Disabled"}}) {
    SCOPED_TRACE(testing::Message() << static_cast<uint32_t>(value));
    EXPECT_EQ(kConstantInitialised.NameOf(value), name);
    EXPECT_EQ(kConstantInitialised.Find(name), value);
    // Names are NUL-terminated, so the view's data serves as a C string.
    EXPECT_EQ(kConstantInitialised.NameOf(value).data()[std::wcslen(name)], L'\0');
  }
  // Prefixes, extensions, case and an empty text find nothing.
  for (const wchar_t* text : {L"", L"Of", L"Offf", L"OFF", L"Tap ", L" Tap", L"Disable"}) {
    EXPECT_FALSE(kModeNames.Find(text).has_value()) << text;
  }
  // A text with an embedded NUL is not its prefix.
  EXPECT_FALSE(kModeNames.Find(std::wstring_view(L"Tap\0x", 5)).has_value());
}

TEST(EnumNameTableTest, DefaultsAndOptionalForms) {
  enum class Connection : int32_t { Disconnected = 0, Connected = 1, NotConfigured = 2 };
  constexpr auto kConnection = MakeEnumNameTable<Connection>({
                                   {Connection::Disconnected, L"Disconnected"},
                                   {Connection::Connected, L"Connected"},
                               }).WithDefault(Connection::NotConfigured, L"NotConfigured");
  EXPECT_EQ(kConnection.NameOf(static_cast<Connection>(7)), L"NotConfigured");
  // The case differs, so this is a miss and yields the table's own default. A fallback passed by
  // the caller, as with Disconnected below, takes precedence over that default.
  EXPECT_EQ(kConnection.ValueOf(L"connected"), Connection::NotConfigured);
  EXPECT_EQ(kConnection.ValueOf(L"Connected"), Connection::Connected);
  EXPECT_EQ(kConnection.ValueOf(L"x", Connection::Disconnected), Connection::Disconnected);
  EXPECT_EQ(kConnection.DefaultValue(), Connection::NotConfigured);

  const std::optional<std::wstring> absent;
  const std::optional<std::wstring> unknown = L"Nope";
  const std::optional<std::wstring> known = L"Connected";
  // An absent text and an unknown one both give an empty result; the NotConfigured default plays
  // no part here.
  EXPECT_FALSE(kConnection.FindOptional(absent).has_value());
  EXPECT_FALSE(kConnection.FindOptional(unknown).has_value());
  EXPECT_EQ(kConnection.FindOptional(known), Connection::Connected);
  EXPECT_EQ(kConnection.FindOptional(std::optional<std::wstring_view>(L"Disconnected")),
            Connection::Disconnected);
}

TEST(EnumNameTableTest, AliasTableReadsEveryNameAndWritesTheFirst) {
  constexpr auto kOperation = MakeEnumAliasNameTable<int32_t>({
      {3, L"ListenDialog"},
      {5, L"OffListenDialog"},
      {3, L"AlwaysListen"},
      {11, L"ForcedOff"},
      {11, L"Mute"},
      {5, L"Dialog"},
      {7, L"Dialog"},  // shared with 5: reads as the smaller value
      {0, L""},
  });
  EXPECT_EQ(kOperation.NameOf(3), L"ListenDialog");
  EXPECT_EQ(kOperation.NameOf(11), L"ForcedOff");
  // Writing and reading back need not return the same value: 7 is written as "Dialog", which reads
  // as 5.
  EXPECT_EQ(kOperation.NameOf(7), L"Dialog");
  EXPECT_EQ(kOperation.ValueOf(L"AlwaysListen", -1), 3);
  EXPECT_EQ(kOperation.ValueOf(L"Mute", -1), 11);
  EXPECT_EQ(kOperation.ValueOf(L"Dialog", -1), 5);
  // The empty text is a listed name in this table, so it is found as 0. The -1 belongs to no row
  // and therefore marks a miss, as for "mute" below.
  EXPECT_EQ(kOperation.ValueOf(L"", -1), 0);
  EXPECT_EQ(kOperation.ValueOf(L"mute", -1), -1);
}

// As signed bytes 240 would be -16 and 255 would be -1, both sorting before 0; the rows are also
// listed out of order, so the lookups cannot lean on the listing.
TEST(EnumNameTableTest, EightBitValuesOrderUnsigned) {
  constexpr auto kBytes = MakeEnumNameTable<uint8_t>({{240, L"Disabled"}, {0, L"Off"}, {255, L"Top"}});
  EXPECT_EQ(kBytes.NameOf(255), L"Top");
  EXPECT_EQ(kBytes.NameOf(240), L"Disabled");
  EXPECT_EQ(kBytes.NameOf(0), L"Off");
  // Without a default, a value that has no row gets an empty name.
  EXPECT_EQ(kBytes.NameOf(1), L"");
  EXPECT_EQ(kBytes.ValueOf(L"Top"), 255);
}

}  // namespace
