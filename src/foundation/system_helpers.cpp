/*
 * Finds modules by address, reads system error texts and converts between 1601-based and
 * 1970-based times. Module lookups go through dladdr, with a null address replaced by that of a
 * function in this code. The wide file name is the form that is computed, and the narrow one is
 * converted from it.
 */
#include "foundation/system_helpers.h"

#include <dlfcn.h>
#include <sys/auxv.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <climits>

#include "foundation/clock.h"
#include "foundation/paths.h"
#include "foundation/utf8.h"
#include "platform/win32_error.h"

namespace {

constexpr int64_t kTicksPerSecond = 10000000;
// The same distance in ticks and in seconds: 11644473600 * 10000000 = 116444736000000000. The two
// must agree, or the time conversions below no longer cancel out.
constexpr int64_t kTicks1601To1970 = 116444736000000000;
constexpr int64_t kSeconds1601To1970 = 11644473600;

const std::atomic<bool> g_lockLogging{true};

const void* OwnAddress() { return reinterpret_cast<const void*>(&GetModuleBaseOfAddress); }

std::string ReadExecutablePath() {
  char buffer[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
  // readlink writes no terminating NUL, so the text is bounded by the returned length; -1 for a
  // failure gives an empty path.
  return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

// The full path of the module that holds the address; the program's own path comes from the
// kernel, since the loader knows it only by the name it was started with.
std::string ModulePath(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0) {
    return {};
  }
  Dl_info program{};
  // The program headers lie inside the main program's image, so an equal load base means that the
  // address belongs to the program and not to a shared object.
  const auto programHeaders = reinterpret_cast<const void*>(getauxval(AT_PHDR));
  const bool isProgram = programHeaders != nullptr && dladdr(programHeaders, &program) != 0 &&
                         program.dli_fbase == info.dli_fbase;
  if (isProgram || info.dli_fname == nullptr || info.dli_fname[0] == '\0') {
    return ReadExecutablePath();
  }
  return info.dli_fname;
}

}  // namespace

bool IsLockLoggingEnabled() noexcept { return g_lockLogging.load(std::memory_order_relaxed); }

std::wstring FormatSystemError(uint32_t code) {
  const wchar_t* message = platform::SystemMessage(code);
  if (message == nullptr) {
    return {};
  }
  std::wstring text(message);
  for (wchar_t& c : text) {
    // Compared as unsigned, so that a negative wchar_t does not count as a control character.
    if (static_cast<uint32_t>(c) < 32) {
      c = L' ';
    }
  }
  return text;
}

std::wstring GetModuleFileNamePart(bool withFolder, bool withExtension, const void* module) {
  std::wstring path = Utf8ToWide(ModulePath(module != nullptr ? module : OwnAddress()));
  const size_t lastSeparator = path.rfind(PathSeparatorW);
  const size_t nameStart = lastSeparator == std::wstring::npos ? 0 : lastSeparator + 1;
  if (!withExtension) {
    const size_t dot = path.rfind(L'.');
    // A dot before the name belongs to a folder and must stay: "/opt/app.d/tool" is left whole,
    // while "/usr/lib/libc.so.6" loses only ".6". Cutting at or after nameStart also keeps that
    // index valid for the substr below.
    if (dot != std::wstring::npos && dot >= nameStart) {
      path.erase(dot);
    }
  }
  if (!withFolder) {
    return path.substr(nameStart);
  }
  NormalizePath(path);
  return path;
}

std::string GetModuleFileNamePartA(bool withFolder, bool withExtension, const void* module) {
  return WideToUtf8(GetModuleFileNamePart(withFolder, withExtension, module != nullptr ? module : OwnAddress()));
}

const void* GetModuleBaseOfAddress(const void* address) {
  Dl_info info{};
  if (dladdr(address != nullptr ? address : OwnAddress(), &info) == 0) {
    return nullptr;
  }
  return info.dli_fbase;
}

fs::FileTime FileTimeToUnixTime(uint64_t fileTime) noexcept {
  // For example, 116444736015000000 leaves 15000000 ticks: 1 second and a remainder of 5000000,
  // which becomes 500000000 ns.
  const int64_t ticks = static_cast<int64_t>(fileTime) - kTicks1601To1970;
  const int64_t seconds = ticks / kTicksPerSecond;
  fs::FileTime result;
  // Only the low 32 bits of the seconds are kept.
  result.seconds = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(seconds)));
  result.nanoseconds = static_cast<int32_t>((ticks % kTicksPerSecond) * 100);
  return result;
}

bool GetSystemFileTime(uint64_t& fileTime) noexcept {
  // The wall clock in force, so that a test's manual clock moves file times too.
  fileTime = static_cast<uint64_t>(GetWallTime100ns() + kSeconds1601To1970 * kTicksPerSecond);
  return true;
}

uint32_t GetLastSystemError() noexcept { return platform::GetLastError(); }
