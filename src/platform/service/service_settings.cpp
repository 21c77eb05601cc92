/*
 * Turns environment variables and Windows-style account names into checked values for installing
 * services. FromEnvironment starts from the struct's defaults and lets variables override them.
 * MapServiceAccount then uses the resulting settings to pick the system user, while
 * IsValidServiceName checks names before they become file names.
 */
#include "platform/service/service_settings.h"

#include <cstdlib>

namespace platform::service {
namespace {

// Explicit ranges keep the result independent of the locale; bytes of multi-byte UTF-8 characters
// fall outside them and are refused.
bool IsAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool EqualsIgnoringCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  // Both texts must end together, so a mere prefix does not match.
  return i == a.size() && b[i] == '\0';
}

// Leaves the value as it was when the variable is unset, which keeps the default.
void ReadVariable(const char* name, std::string& value, bool emptyAllowed) {
  const char* text = std::getenv(name);
  if (text != nullptr && (emptyAllowed || *text != '\0')) value = text;
}

}  // namespace

ServiceSettings ServiceSettings::FromEnvironment() {
  ServiceSettings settings;
  ReadVariable("TREVANNA_SERVICE_UNIT_FOLDER", settings.unitFolder, false);
  ReadVariable("TREVANNA_SERVICE_USER", settings.localServiceUser, false);
  ReadVariable("TREVANNA_SYSTEMCTL", settings.systemctl, true);
  ReadVariable("TREVANNA_SERVICE_RECORDS", settings.recordsFolder, false);
  return settings;
}

// With '/' refused, the name cannot lead out of its folder.
bool IsValidServiceName(const std::string& name) {
  if (name.empty() || name.size() > 200 || name[0] == '.' || name[0] == '-') return false;
  for (char c : name) {
    if (!IsAsciiAlnum(c) && c != '_' && c != '-' && c != '.' && c != ':') return false;
  }
  return true;
}

bool MapServiceAccount(const ServiceSettings& settings, const std::string& account, std::string& user) {
  if (account.empty() || EqualsIgnoringCase(account, "LocalSystem") ||
      EqualsIgnoringCase(account, ".\\LocalSystem")) {
    user.clear();
    return true;
  }
  if (EqualsIgnoringCase(account, "NT AUTHORITY\\LocalService") ||
      EqualsIgnoringCase(account, "NT AUTHORITY\\NetworkService")) {
    user = settings.localServiceUser;
  } else {
    const size_t backslash = account.rfind('\\');
    user = backslash == std::string::npos ? account : account.substr(backslash + 1);
  }
  // The configured local-service user passes this check too. ".\svc" gives "svc"; "DOMAIN\" gives
  // an empty user and fails here, with `user` already overwritten.
  if (user.empty() || user.size() > 32 || user[0] == '-') return false;
  for (char c : user) {
    if (!IsAsciiAlnum(c) && c != '_' && c != '-' && c != '.') return false;
  }
  return true;
}

}  // namespace platform::service
