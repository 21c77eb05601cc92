/*
 * Checks the module lookup against answers obtained separately from the system: the link
 * /proc/self/exe for the program itself and dladdr for a shared library.
 */
#include "foundation/environment/module_names.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

namespace {

TEST(ModuleNames, ModuleFileNameOfTheProgram) {
  char buffer[PATH_MAX];
  // The link text comes without a terminating zero, so the path is built from the returned length.
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
  ASSERT_GT(length, 0);
  const std::filesystem::path exe(std::string(buffer, static_cast<size_t>(length)));

  // The flags choose the directory and the extension, in that order; by default both are left out.
  EXPECT_EQ(GetModuleFileNamePartA(), exe.stem().string());
  EXPECT_EQ(GetModuleFileNamePartA(false, true), exe.filename().string());
  EXPECT_EQ(GetModuleFileNamePartA(true, true), exe.string());
  EXPECT_EQ(GetModuleFileNamePart(true, false), (exe.parent_path() / exe.stem()).wstring());
}

TEST(ModuleNames, ModuleOfASharedLibrary) {
  // dladdr lives in the C library (or libdl), a shared object with a dotted, versioned name.
  const void* address = reinterpret_cast<const void*>(&dladdr);
  const void* base = GetModuleBaseOfAddress(address);
  ASSERT_NE(base, nullptr);
  Dl_info info{};
  ASSERT_NE(dladdr(address, &info), 0);
  EXPECT_EQ(base, info.dli_fbase);
  const std::filesystem::path library(info.dli_fname);
  EXPECT_EQ(GetModuleFileNamePartA(false, true, base), library.filename().string());
  // Just the last extension goes: libc.so.6 would give libc.so. An address inside the module
  // serves as well as its base.
  EXPECT_EQ(GetModuleFileNamePartA(false, false, address), library.stem().string());
  EXPECT_NE(GetModuleBaseOfAddress(), nullptr);
  EXPECT_NE(GetModuleBaseOfAddress(), base);
}

}  // namespace
