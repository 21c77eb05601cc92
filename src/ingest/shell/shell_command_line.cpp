/*
 * Sorts the arguments in one pass from left to right into switches, a mode, values for the
 * service's description and further arguments. An option with an unknown key is no error here: it
 * joins the further arguments, and the shell decides whether the mode allows them. When several
 * modes are given, the last one wins.
 */
#include "ingest/shell/shell_command_line.h"

#include <string_view>

#include "foundation/text/utf8.h"

namespace {

enum class Key { Help, Verbose, Install, Remove, RunApp, Name, Login, Password };

struct KeyRow {
  const wchar_t* text;
  Key key;
};

// "remove", "name" and "pswd" have no doubled-dash form.
constexpr KeyRow kKeys[] = {
    {L"help", Key::Help},       {L"-help", Key::Help},       {L"verbose", Key::Verbose},
    {L"-verbose", Key::Verbose}, {L"install", Key::Install}, {L"-install", Key::Install},
    {L"remove", Key::Remove},   {L"runapp", Key::RunApp},    {L"-runapp", Key::RunApp},
    {L"name", Key::Name},       {L"login", Key::Login},      {L"-login", Key::Login},
    {L"pswd", Key::Password},
};

// Folds only A to Z; other letters must match exactly, so the result does not depend on the
// locale.
bool EqualsIgnoringAsciiCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    wchar_t x = a[i];
    wchar_t y = b[i];
    if (x >= L'A' && x <= L'Z') x = static_cast<wchar_t>(x - L'A' + L'a');
    if (y >= L'A' && y <= L'Z') y = static_cast<wchar_t>(y - L'A' + L'a');
    if (x != y) return false;
  }
  return true;
}

bool IsOption(std::wstring_view arg) { return !arg.empty() && (arg[0] == L'-' || arg[0] == L'/'); }

// Drops only the first character, so "/INSTALL" is looked up as "INSTALL" and "--install" as
// "-install", which has a row of its own. The argument must not be empty, or substr would throw;
// the parser makes sure of that with IsOption.
const KeyRow* FindKey(std::wstring_view arg) {
  for (const KeyRow& row : kKeys) {
    if (EqualsIgnoringAsciiCase(arg.substr(1), row.text)) return &row;
  }
  return nullptr;
}

}  // namespace

ShellCommandLine ParseShellCommandLine(int argc, const wchar_t* const* argv, ServiceInfo& info) {
  ShellCommandLine line;
  for (int i = 1; i < argc; ++i) {
    // A null argument is read as an empty one, which is not an option and so becomes an empty
    // further argument.
    const std::wstring_view arg = argv[i] != nullptr ? argv[i] : L"";
    const KeyRow* row = IsOption(arg) ? FindKey(arg) : nullptr;
    if (row == nullptr) {
      line.further.push_back(WideToUtf8(arg));
      continue;
    }
    switch (row->key) {
      case Key::Help: line.help = true; break;
      case Key::Verbose: line.verbose = true; break;
      case Key::Install: line.mode = ShellMode::Install; break;
      case Key::Remove: line.mode = ShellMode::Remove; break;
      case Key::RunApp: line.mode = ShellMode::RunApp; break;
      case Key::Name:
      case Key::Login:
      case Key::Password: {
        // The option is the last argument, so there is nothing left to read.
        if (i + 1 >= argc) {
          line.error = true;
          return line;
        }
        const std::wstring_view value = argv[i + 1] != nullptr ? argv[i + 1] : L"";
        // A value may not begin with '-' or '/': "-name -install" sets the error and then still
        // selects the install mode.
        if (IsOption(value)) {
          // The next argument is read as an option of its own.
          line.error = true;
          break;
        }
        // Skips the value, which would otherwise be read again as a further argument.
        ++i;
        std::wstring& field = row->key == Key::Name    ? info.ServiceName
                              : row->key == Key::Login ? info.Account
                                                       : info.Password;
        field = value;
        break;
      }
    }
  }
  return line;
}
