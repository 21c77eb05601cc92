#pragma once
// What a component's create function is told about the object it makes; today only its name.

#include <string>

struct ComponentInfo {
  std::wstring Name;
};
