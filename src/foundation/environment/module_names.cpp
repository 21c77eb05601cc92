/*
 * Finds the module that holds an address through the dynamic loader and cuts its path down to the
 * parts asked for. Lookups of the program itself are redirected to the kernel's link to the
 * executable, and a null argument is replaced by an address inside this code.
 */
#include "foundation/environment/module_names.h"

#include <dlfcn.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <climits>

#include "foundation/text/paths.h"
#include "foundation/text/utf8.h"

namespace {

const void* OwnAddress() { return reinterpret_cast<const void*>(&GetModuleBaseOfAddress); }

// readlink adds no terminating NUL, so the string is built from the returned length; a failure
// gives an empty string.
std::string ReadExecutablePath() {
  char buffer[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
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
  // The kernel passes every process the address of the program's own headers, which lie in its
  // image. Equal load bases therefore mean that the address belongs to the program.
  const auto programHeaders = reinterpret_cast<const void*>(getauxval(AT_PHDR));
  const bool isProgram = programHeaders != nullptr && dladdr(programHeaders, &program) != 0 &&
                         program.dli_fbase == info.dli_fbase;
  if (isProgram || info.dli_fname == nullptr || info.dli_fname[0] == '\0') {
    return ReadExecutablePath();
  }
  return info.dli_fname;
}

}  // namespace

std::wstring GetModuleFileNamePart(bool withFolder, bool withExtension, const void* module) {
  std::wstring path = Utf8ToWide(ModulePath(module != nullptr ? module : OwnAddress()));
  const size_t lastSeparator = path.rfind(PathSeparatorW);
  const size_t nameStart = lastSeparator == std::wstring::npos ? 0 : lastSeparator + 1;
  if (!withExtension) {
    const size_t dot = path.rfind(L'.');
    // A dot in a folder name is no extension: in "/opt/app.d/tool" the last dot is at 8 and the
    // name starts at 11, so nothing is cut. "libx.so.1" loses just ".1".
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

std::wstring GetProgramFolder() { return GetParentFolder(GetModuleFileNamePart(true, true)); }
