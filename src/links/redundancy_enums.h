#pragma once
// The enumerations of the redundant server pair (server letter, operation mode, operation state,
// running state) with their text forms. The conversions compare exact, case-sensitive texts, are
// constant tables, and may be called from any thread and from static initialisers.

#include <cstdint>
#include <string_view>

namespace Redundancy {

// The letter of a server of the redundant pair.
enum class RedundancyRole : int32_t { A = 0, B = 1 };
// The server index: A 0, B 1.
using ServerId = RedundancyRole;

enum class OperationMode : int32_t { Offline = 0, Standalone = 1, Redundancy = 2 };
enum class OperationState : int32_t { Inactive = 0, Standby = 1, Active = 2 };
enum class RunningState : int32_t { Stopped = 0, Selection = 1, Standby = 2, Active = 3, Failure = 4 };

// The returned texts are static and NUL-terminated.

// "B" for 1, "A" for any other index.
std::wstring_view ServerToText(RedundancyRole server) noexcept;
std::wstring_view ServerToText(int32_t serverIndex) noexcept;
// B for exactly "B", A for any other text (the empty text included).
RedundancyRole ServerFromText(std::wstring_view text) noexcept;

// "Offline", "Standalone", "Redundancy"; "Invalid" for other values.
std::wstring_view OperationModeToText(OperationMode mode) noexcept;
// The mode of one of the three names; Offline for any other text.
OperationMode OperationModeFromText(std::wstring_view text) noexcept;

// "Inactive", "Standby", "Active"; "Invalid" for other values.
std::wstring_view OperationStateToText(OperationState state) noexcept;
// The state of one of the three names; Inactive for any other text.
OperationState OperationStateFromText(std::wstring_view text) noexcept;

// "Stopped", "Selection", "Standby", "Active", "Failure"; "Invalid" for other values.
std::wstring_view RunningStateToText(RunningState state) noexcept;
// The state of one of the first four names; Failure for "Failure" and any other text.
RunningState RunningStateFromText(std::wstring_view text) noexcept;

}  // namespace Redundancy
