#include "platform/service/unit_file.h"

#include "platform/win32_error.h"

namespace platform::service {
namespace {

const std::string kMarkerLine = std::string("Environment=") + kServiceManagerMarker + "=systemd";

bool HasControlCharacter(const std::string& text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) return true;
  }
  return false;
}

// A free text as a unit setting value: on one line, without specifier expansion, and not
// ending in a line continuation.
std::string UnitText(const std::string& text) {
  std::string value;
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) {
      value += ' ';
    } else if (c == '%') {
      value += "%%";
    } else {
      value += c;
    }
  }
  while (!value.empty() && (value.back() == '\\' || value.back() == ' ')) value.pop_back();
  return value;
}

// A path as the single word of a command line: quoted, with the escapes systemd's command
// parser knows, '%' and '$' doubled so that nothing is expanded.
std::string CommandWord(const std::string& path) {
  std::string word = "\"";
  for (char c : path) {
    switch (c) {
      case '"': word += "\\\""; break;
      case '\\': word += "\\\\"; break;
      case '%': word += "%%"; break;
      case '$': word += "$$"; break;
      default: word += c;
    }
  }
  word += '"';
  return word;
}

}  // namespace

std::string UnitFileName(const std::string& serviceName) { return serviceName + ".service"; }

uint32_t BuildUnitFile(const ServiceConfig& config, const ServiceSettings& settings, std::string& text) {
  if (!IsValidServiceName(config.name)) return kErrorInvalidServiceName;
  std::string user;
  if (!MapServiceAccount(settings, config.account, user)) return kErrorInvalidServiceAccount;
  if (config.programPath.empty() || config.programPath[0] != '/' || HasControlCharacter(config.programPath)) {
    return kErrorInvalidParameter;
  }
  std::string needs;
  for (const std::string& dependency : config.dependencies) {
    if (!IsValidServiceName(dependency)) return kErrorInvalidParameter;
    needs += ' ' + UnitFileName(dependency);
  }

  text = "# Installed by " + UnitText(config.programPath) + " -install; removed with -remove.\n";
  text += "[Unit]\n";
  text += "Description=" + UnitText(config.displayName) + "\n";
  if (!needs.empty()) {
    text += "After=" + needs.substr(1) + "\n";
    text += "Requires=" + needs.substr(1) + "\n";
  }
  text += "\n[Service]\n";
  text += "Type=notify\n";
  text += "NotifyAccess=main\n";
  text += "ExecStart=" + CommandWord(config.programPath) + "\n";
  if (!user.empty()) text += "User=" + user + "\n";
  text += kMarkerLine + "\n";
  text += "\n[Install]\n";
  text += "WantedBy=multi-user.target\n";
  return kErrorSuccess;
}

bool IsOwnUnitFile(const std::string& text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (text.compare(start, end - start, kMarkerLine) == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace platform::service
