/*
 * Probes a fixed list of UTF-8 locale names by constructing each one, and records the misses and
 * the final choice as text. InitUtf8Locale probes anew on each call, while GetSelectedUtf8Locale
 * keeps the first result in a function-local static.
 */
#include "foundation/text/locale_report.h"

#include <stdexcept>

namespace {

// std::locale throws for a name the system lacks; the assignment is then never reached, so
// `locale` keeps its earlier value.
bool TryLocale(const char* name, std::locale& locale) {
  try {
    locale = std::locale(name);
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

}  // namespace

Utf8LocaleReport InitUtf8Locale() {
  static constexpr const char* kCandidates[] = {".utf8", "en_US.utf8", "ru_RU.utf8"};
  Utf8LocaleReport result;
  std::string notes;
  for (const char* name : kCandidates) {
    if (TryLocale(name, result.locale)) {
      result.selected = true;
      break;
    }
    // Only names tried before the first hit are noted, so a success can also list misses.
    notes += " '";
    notes += name;
    notes += "' locale not found.";
  }
  if (result.selected) {
    result.report = "Init UTF-8 locale OK :" + notes;
  } else {
    // The user's default locale, read without installing it: the process keeps the C locale
    // it set at start.
    if (!TryLocale("", result.locale)) {
      result.locale = std::locale::classic();
    }
    result.report = "Init UTF-8 locale FAIL :" + notes + " Select current locale.";
  }
  result.report += " Selected Locale: " + result.locale.name();
  return result;
}

bool GetSelectedUtf8Locale(std::string* report) {
  static const Utf8LocaleReport kReport = InitUtf8Locale();
  if (report != nullptr) {
    *report = kReport.report;
  }
  return kReport.selected;
}
