#pragma once
// Small platform helpers shared by several components: the lock-timing switch, system error
// texts and predicates, module file names and the system's file times. Thread-safe.

#include <cstdint>
#include <string>

#include "foundation/fs/file_time.h"

// The process-wide lock-timing switch: on from the start, changed by nothing.
bool IsLockLoggingEnabled() noexcept;

// The system message of a code with every character below 32 turned into a blank (so a
// message ending in CR LF ends in two blanks); empty when the code has no message.
std::wstring FormatSystemError(uint32_t code);

// The file name of a module: the program for null, else the module (shared object) that holds
// the address. Without the folder unless asked (then normalised), without the extension
// unless asked. Empty when the module cannot be found.
std::wstring GetModuleFileNamePart(bool withFolder = false, bool withExtension = false,
                                   const void* module = nullptr);
std::string GetModuleFileNamePartA(bool withFolder = false, bool withExtension = false,
                                   const void* module = nullptr);

// The load base of the module that holds the address (null = this function); null on failure.
const void* GetModuleBaseOfAddress(const void* address = nullptr);

// 100 ns ticks since 1601-01-01 UTC -> seconds since 1970 (low 32 bits) and nanoseconds.
fs::FileTime FileTimeToUnixTime(uint64_t fileTime) noexcept;
// The current UTC time as 100 ns ticks since 1601-01-01; returns true.
bool GetSystemFileTime(uint64_t& fileTime) noexcept;

// The calling thread's last system error code.
uint32_t GetLastSystemError() noexcept;

// The code a folder listing reports before its first operation.
constexpr uint32_t ErrorCodeNotSet() noexcept { return 0x80000000u; }
constexpr bool IsNoMoreFilesError(uint32_t code) noexcept { return code == 18; }
constexpr bool IsPathNotFoundError(uint32_t code) noexcept { return code == 2 || code == 3; }
constexpr bool IsNoUnicodeTranslationError(uint32_t code) noexcept { return code == 1113; }
