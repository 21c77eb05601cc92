#pragma once
// The start-up report of the UTF-8 locale: which locale could be selected, as a text for the
// debug log. Made once, on first use; thread-safe.

#include <locale>
#include <string>

struct Utf8LocaleReport {
  bool selected = false;  // a UTF-8 locale was found
  std::locale locale;     // the selected locale (not installed anywhere)
  std::string report;     // "Init UTF-8 locale OK : ... Selected Locale: <name>"
};

// Tries the UTF-8 locales in turn and builds the report.
Utf8LocaleReport InitUtf8Locale();

// Copies the report text into *report when given; true when a UTF-8 locale was selected.
bool GetSelectedUtf8Locale(std::string* report = nullptr);
