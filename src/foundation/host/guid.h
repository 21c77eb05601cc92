// GUIDs of the process: generation from the clock, a counter and the shared random generator,
// their 35-character text form and its parser, and the short id folded from a GUID.
// Every function may be called from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using Guid = std::array<uint8_t, 16>;

// Characters of the text form, without the NUL: 8, 4, 4 and 16 hexadecimal digits, three hyphens.
constexpr size_t GuidTextLength() { return 35; }

// Fills a fresh GUID: time in bytes 0 to 7, a process-wide counter in bytes 8 and 9,
// 48 random bits in bytes 10 to 15.
void MakeGuid(Guid& guid);

// Writes the text form and a NUL into a buffer of at least GuidTextLength() + 1 characters;
// returns the buffer.
wchar_t* GuidToText(const Guid& guid, wchar_t* buffer);
std::wstring GuidToText(const Guid& guid);

// Makes a fresh GUID (into *guid when given) and returns its text form.
std::wstring MakeGuidText(Guid* guid = nullptr);

// Makes a fresh GUID (into *guid when given), folds it into 32 bits (stored into *value when
// given) and returns those as eight upper-case hexadecimal digits.
std::wstring MakeShortId(Guid* guid = nullptr, uint32_t* value = nullptr);

// Parses the text form back into bytes. True when all 16 bytes were read; then *stop (when
// given) is the position after the last digit pair. On false *stop is where reading stopped
// and bytes that were not read are 0.
bool GuidFromText(Guid& guid, std::wstring_view text, size_t* stop = nullptr);
