#pragma once
// Secrets never reach a log line: message JSON shown in the log has the value of every password
// member replaced.

#include <string_view>

#include "foundation/json/json_value.h"

namespace Network {

// Whether a member of this name holds a password: "password", "Password", "NewPassword" and the
// per-account "sip-pwd-N".
bool IsPasswordKey(std::wstring_view key) noexcept;

// Replaces the value of every password member, at any depth, by "*****".
void MaskPasswords(JSON::Value& json);

}  // namespace Network
