#pragma once
// Secrets never reach a log line: message JSON shown in the log has the value of every password
// member replaced.

#include <string_view>

namespace Network {

// Whether a member of this name holds a password: "password", "Password", "NewPassword" and the
// per-account "sip-pwd-N".
bool IsPasswordKey(std::wstring_view key) noexcept;

// What a log line shows in place of a password.
inline constexpr std::wstring_view kMaskedValue = L"*****";

}  // namespace Network
