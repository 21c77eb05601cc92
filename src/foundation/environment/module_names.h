#pragma once
// File names of the program and of the shared objects loaded into it. Thread-safe.

#include <string>

// The file name of a module: the program for null, else the module (shared object) that holds
// the address. Without the folder unless asked (then normalised), without the extension
// unless asked. Empty when the module cannot be found.
std::wstring GetModuleFileNamePart(bool withFolder = false, bool withExtension = false,
                                   const void* module = nullptr);
std::string GetModuleFileNamePartA(bool withFolder = false, bool withExtension = false,
                                   const void* module = nullptr);

// The folder that holds the program (the application folder), without a trailing separator.
std::wstring GetProgramFolder();

// The load base of the module that holds the address (null = this function); null on failure.
const void* GetModuleBaseOfAddress(const void* address = nullptr);
