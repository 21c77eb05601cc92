/*
 * Converts the four enumerations to text and back, with one constant table per enumeration serving
 * both directions. NameOf turns a value into its text and ValueOf turns a text into its value.
 * Each table ends in a default pair that answers whatever the entries do not cover, so a
 * conversion always gives a result and a caller cannot learn from it that the input was unknown.
 */
#include "links/redundancy_enums.h"

#include "foundation/text/enum_name_table.h"

namespace Redundancy {
namespace {

// The default repeats a real entry, so an unknown index looks like server A: 7 gives "A", and so
// does 0. The text "b" also gives A, since case counts.
constexpr auto kRoleNames = MakeEnumNameTable<RedundancyRole>({
                                {RedundancyRole::A, L"A"},
                                {RedundancyRole::B, L"B"},
                            }).WithDefault(RedundancyRole::A, L"A");

// "Invalid" is only a default text, not an entry, so a round trip changes an unknown value: 9
// becomes "Invalid", which reads back as Offline.
constexpr auto kOperationModeNames = MakeEnumNameTable<OperationMode>({
                                         {OperationMode::Offline, L"Offline"},
                                         {OperationMode::Standalone, L"Standalone"},
                                         {OperationMode::Redundancy, L"Redundancy"},
                                     }).WithDefault(OperationMode::Offline, L"Invalid");

constexpr auto kOperationStateNames = MakeEnumNameTable<OperationState>({
                                          {OperationState::Inactive, L"Inactive"},
                                          {OperationState::Standby, L"Standby"},
                                          {OperationState::Active, L"Active"},
                                      }).WithDefault(OperationState::Inactive, L"Invalid");

// The default here is Failure, not the zero value Stopped, so an unknown text cannot pass for an
// orderly stop.
constexpr auto kRunningStateNames = MakeEnumNameTable<RunningState>({
                                        {RunningState::Stopped, L"Stopped"},
                                        {RunningState::Selection, L"Selection"},
                                        {RunningState::Standby, L"Standby"},
                                        {RunningState::Active, L"Active"},
                                        {RunningState::Failure, L"Failure"},
                                    }).WithDefault(RunningState::Failure, L"Invalid");

}  // namespace

std::wstring_view ServerToText(RedundancyRole server) noexcept { return kRoleNames.NameOf(server); }
// The enumeration has int32_t as its underlying type, so the cast is defined for every index; -1
// simply reaches the table's default.
std::wstring_view ServerToText(int32_t serverIndex) noexcept {
  return ServerToText(static_cast<RedundancyRole>(serverIndex));
}
RedundancyRole ServerFromText(std::wstring_view text) noexcept { return kRoleNames.ValueOf(text); }

std::wstring_view OperationModeToText(OperationMode mode) noexcept { return kOperationModeNames.NameOf(mode); }
OperationMode OperationModeFromText(std::wstring_view text) noexcept { return kOperationModeNames.ValueOf(text); }

std::wstring_view OperationStateToText(OperationState state) noexcept { return kOperationStateNames.NameOf(state); }
OperationState OperationStateFromText(std::wstring_view text) noexcept {
  return kOperationStateNames.ValueOf(text);
}

std::wstring_view RunningStateToText(RunningState state) noexcept { return kRunningStateNames.NameOf(state); }
RunningState RunningStateFromText(std::wstring_view text) noexcept { return kRunningStateNames.ValueOf(text); }

}  // namespace Redundancy
