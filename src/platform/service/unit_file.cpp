#include "platform/service/unit_file.h"

#include <string>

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

// A path as one quoted word of a unit setting, with the escapes systemd's word parser knows and
// '%' doubled so that no specifier is expanded; on a command line '$' is doubled as well, so
// that no variable is. `prefix` goes inside the quotes ("-" in a path list: skip when missing).
std::string QuotedWord(const std::string& prefix, const std::string& path, bool commandLine) {
  std::string word(1, '"');
  word += prefix;
  for (char c : path) {
    switch (c) {
      case '"': word += "\\\""; break;
      case '\\': word += "\\\\"; break;
      case '%': word += "%%"; break;
      case '$': word += commandLine ? "$$" : "$"; break;
      default: word += c;
    }
  }
  word += '"';
  return word;
}

bool IsAbsoluteFolder(const std::string& path) {
  return !path.empty() && path[0] == '/' && !HasControlCharacter(path);
}

// Whether the path lies in one of the trees that ProtectHome= hides.
bool IsUnderHome(const std::string& path) {
  for (const char* home : {"/home", "/root", "/run/user"}) {
    const size_t length = std::char_traits<char>::length(home);
    if (path.compare(0, length, home) == 0 && (path.size() == length || path[length] == '/')) return true;
  }
  return false;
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
  for (const std::string& folder : config.writableFolders) {
    if (!IsAbsoluteFolder(folder)) return kErrorInvalidParameter;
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
  text += "ExecStart=" + QuotedWord("", config.programPath, true) + "\n";
  if (!user.empty()) text += "User=" + user + "\n";
  text += kMarkerLine + "\n";
  // The service sees a private /tmp, cannot gain privileges, and may write only its own folders;
  // home folders stay hidden unless the service's own folders lie there.
  text += "PrivateTmp=yes\n";
  text += "NoNewPrivileges=yes\n";
  text += "ProtectSystem=full\n";
  bool underHome = false;
  if (!config.writableFolders.empty()) {
    text += "ReadWritePaths=";
    for (size_t i = 0; i < config.writableFolders.size(); ++i) {
      const std::string& folder = config.writableFolders[i];
      if (i != 0) text += ' ';
      text += QuotedWord("-", folder, false);
      underHome = underHome || IsUnderHome(folder);
    }
    text += "\n";
  }
  underHome = underHome || IsUnderHome(config.programPath);
  if (!underHome) text += "ProtectHome=yes\n";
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
