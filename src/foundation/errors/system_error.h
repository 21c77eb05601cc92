#pragma once
// System error codes as callers test them: the calling thread's last code, its message text
// and the few predicates the file layer's callers need. Thread-safe.

#include <cstdint>
#include <string>
#include <string_view>

class FixedText;

// The system message of a code with every character below 32 turned into a blank (so a
// message ending in CR LF ends in two blanks); empty when the code has no message.
std::wstring FormatSystemError(uint32_t code);
// The system's own message of a code without its closing line break and blanks, as it stands
// (static text); empty when the code has no message.
std::wstring_view SystemMessageText(uint32_t code) noexcept;
// The same message without its trailing blanks, appended to a line in fixed storage: for the
// threads that must not allocate.
void AppendSystemMessage(FixedText& out, uint32_t code) noexcept;

// The calling thread's last system error code.
uint32_t GetLastSystemError() noexcept;

// The code a folder listing reports before its first operation.
constexpr uint32_t ErrorCodeNotSet() noexcept { return 0x80000000u; }
constexpr bool IsNoMoreFilesError(uint32_t code) noexcept { return code == 18; }
constexpr bool IsPathNotFoundError(uint32_t code) noexcept { return code == 2 || code == 3; }
constexpr bool IsNoUnicodeTranslationError(uint32_t code) noexcept { return code == 1113; }
