#pragma once
// Figures in a test's messages: a number with a fixed count of decimals.

#include <iomanip>
#include <sstream>
#include <string>

namespace test_support {

// `value` with `digits` decimals, and with its sign when `sign`.
inline std::string Fixed(double value, int digits, bool sign = false) {
  std::ostringstream text;
  if (sign) text << std::showpos;
  text << std::fixed << std::setprecision(digits) << value;
  return text.str();
}

}  // namespace test_support
