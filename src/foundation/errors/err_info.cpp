/*
 * Carries the outcome of an operation and logs it if nobody dealt with it. A result without data
 * is a plain success; the setters go through EnsureData, which creates the shared error data on
 * first use. Copying or moving a result passes on the duty to log, so the destructor of the last
 * receiver writes the text that Format builds, unless it was marked handled.
 */
#include "foundation/errors/err_info.h"

#include <cstring>
#include <sstream>

#include "foundation/debug_log/debug_log_access.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/errors/system_error.h"
#include "foundation/text/utf8.h"

namespace {

const std::wstring kEmptyText;

bool StartsWith(const std::wstring& text, std::wstring_view prefix) {
  return text.size() >= prefix.size() && std::wstring_view(text).substr(0, prefix.size()) == prefix;
}

// Writes the items of one nesting level, a blank before every item but the first.
class ItemWriter {
 public:
  explicit ItemWriter(std::wostream& out) : _out(out) {}
  std::wostream& Next() {
    if (!_first) {
      _out << L' ';
    }
    _first = false;
    return _out;
  }

 private:
  std::wostream& _out;
  bool _first = true;
};

// Accepts both separators, whichever the path in __FILE__ uses; a path without one is returned
// whole. The result points into the argument and allocates nothing.
const char* FileNameOf(const char* path) {
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') {
      name = p + 1;
    }
  }
  return name;
}

}  // namespace

ErrInfo::ErrInfo(const char* method, const char* file, int32_t line) noexcept
    : _method(method), _file(file), _line(line), _check(true), _handled(false) {}

ErrInfo::ErrInfo(const ErrInfo& other) noexcept
    : _data(other._data),
      _method(other._method),
      _file(other._file),
      _line(other._line),
      _check(other._check),
      _handled(other._handled) {
  // The flag is mutable so that even a const source can be silenced. From here on the new object
  // alone answers for the error: dropping it unhandled logs the error, while dropping the source
  // does not.
  other._handled = true;
}

ErrInfo::ErrInfo(ErrInfo&& other) noexcept
    : _data(std::move(other._data)),
      _method(other._method),
      _file(other._file),
      _line(other._line),
      _check(other._check),
      _handled(other._handled) {
  other._handled = true;
}

ErrInfo& ErrInfo::operator=(const ErrInfo& other) noexcept {
  // Without this test a self-assignment would mark the result handled and its error would never
  // reach the log.
  if (this != &other) {
    _method = other._method;
    _file = other._file;
    _line = other._line;
    _data = other._data;
    _check = other._check;
    _handled = other._handled;
    other._handled = true;
  }
  return *this;
}

ErrInfo& ErrInfo::operator=(ErrInfo&& other) noexcept {
  if (this != &other) {
    _method = other._method;
    _file = other._file;
    _line = other._line;
    _data = std::move(other._data);
    _check = other._check;
    _handled = other._handled;
    other._handled = true;
  }
  return *this;
}

ErrInfo::~ErrInfo() {
  if (_handled || (_check && IsOk())) {
    return;
  }
  try {
    // The log may be gone or not yet made; the error then ends without a trace. Building the text
    // allocates and may throw, hence the catch-all around it.
    if (const std::shared_ptr<IDebugLog> log = GetEnvironmentDebugLog()) {
      log->WriteAlways(GetText());
    }
  } catch (...) {
    // A destructor reports what it can and throws nothing.
  }
}

// Having data is what makes an error, even when its kind is still kKindNotSet; kKindOkText is the
// one exception. GetKind therefore cannot replace this test, since it gives kKindNotSet for a
// plain success too.
bool ErrInfo::IsOk() const noexcept { return !_data || _data->kind == kKindOkText; }

int32_t ErrInfo::GetCode() const noexcept { return _data ? _data->code : 0; }

int32_t ErrInfo::GetKind() const noexcept { return _data ? _data->kind : kKindNotSet; }

const std::wstring& ErrInfo::GetErrorText() const noexcept { return _data ? _data->text : kEmptyText; }

std::wstring ErrInfo::GetText() const {
  std::wostringstream out;
  Format(out, true);
  return out.str();
}

std::wstring ErrInfo::GetShortText() const {
  std::wostringstream out;
  Format(out, false);
  return out.str();
}

// Writes prefix, type and code, text, location and then the nested results, each on a line of its
// own. The depth prefix appears once there is nesting: a result with one nested error prints as
// "0>..." followed by "1>...". A system error 1113 starts with "ErrType: 1 ErrCode: 1113/459h" and
// the system's message in parentheses.
void ErrInfo::Format(std::wostream& out, bool withLocation, unsigned depth) const {
  if (depth > 0 || (_data && !_data->nested.empty())) {
    out << depth << L'>';
  }
  ItemWriter items(out);
  const auto writeLocation = [&] {
    std::wostream& item = items.Next();
    if (_method != nullptr) {
      item << L"Method=" << _method;
    }
    if (_file != nullptr) {
      item << L" File=" << FileNameOf(_file) << L':' << _line << L' ';
    }
  };
  if (!_data) {
    items.Next() << L"Ok:";
    if (withLocation) {
      writeLocation();
    }
    return;
  }
  const ErrData& data = *_data;
  if (data.kind == kKindOkText) {
    if (!StartsWith(data.text, L"Ok") || data.text.size() < 2) {
      items.Next() << L"Ok:";
    }
  } else {
    if (data.kind != kKindText) {
      const auto code = static_cast<uint32_t>(data.code);
      std::wostream& item = items.Next();
      // The stream is shared with the rest of the text: were hex left on, the line number in the
      // location would be printed in hex as well.
      const std::ios_base::fmtflags flags = item.flags();
      item << L"ErrType: " << static_cast<uint32_t>(data.kind) << L" ErrCode: " << code << L'/' << std::hex
           << std::uppercase << code << L'h';
      item.flags(flags);
      if (data.kind == kKindSystem) {
        item << L" (" << FormatSystemError(code) << L')';
      }
    }
    // Keeps a text that already begins with "Error" from getting the word twice.
    if (!StartsWith(data.text, L"Error")) {
      items.Next() << L"Error:";
    }
  }
  if (!data.text.empty()) {
    items.Next() << data.text;
  }
  if (withLocation) {
    writeLocation();
  }
  if (!data.nested.empty()) {
    const std::shared_ptr<IDebugLog> log = GetEnvironmentDebugLog();
    const std::wstring separator = log ? log->LineSeparator : std::wstring(L"\n");
    for (const ErrInfo& nested : data.nested) {
      out << separator;
      nested.Format(out, withLocation, depth + 1);
    }
  }
}

ErrInfo& ErrInfo::SetConstant(const ErrData& data) noexcept {
  // Held by no one: no count to keep, and EnsureData knows it for a constant by that.
  _data = std::shared_ptr<ErrData>(std::shared_ptr<ErrData>(), const_cast<ErrData*>(&data));
  return *this;
}

// Gives the setters data they may write to. Ordinary data is changed in place, so copies of this
// result that share it see the change too.
ErrData& ErrInfo::EnsureData() {
  if (!_data) {
    _data = std::make_shared<ErrData>();
  } else if (_data.use_count() == 0) {
    _data = std::make_shared<ErrData>(*_data);  // a constant: changed only as a copy
  }
  // A success text turns into an error as soon as a setter touches it. AddText then finds
  // kKindNotSet, makes it kKindText and keeps the old text as the first line.
  if (_data->kind == kKindOkText) {
    _data->kind = kKindNotSet;
  }
  return *_data;
}

ErrInfo& ErrInfo::MarkHandled() noexcept {
  _handled = true;
  return *this;
}

const ErrInfo& ErrInfo::MarkHandled() const noexcept {
  _handled = true;
  return *this;
}

// An earlier code stays in the data: after SetSystemError(5, ...) GetCode still returns 5, though
// Format no longer prints it for this kind.
ErrInfo& ErrInfo::SetText(std::wstring text) {
  ErrData& data = EnsureData();
  data.kind = kKindText;
  data.text = std::move(text);
  return *this;
}

ErrInfo& ErrInfo::SetTextCStr(const wchar_t* text) { return SetText(text != nullptr ? text : L""); }

ErrInfo& ErrInfo::SetTextUtf8(std::string_view utf8Text) { return SetText(Utf8ToWide(utf8Text)); }

ErrInfo& ErrInfo::SetSystemError(uint32_t code, std::wstring text) {
  ErrData& data = EnsureData();
  data.kind = kKindSystem;
  data.code = static_cast<int32_t>(code);
  data.text = std::move(text);
  return *this;
}

ErrInfo& ErrInfo::SetSystemErrorCStr(uint32_t code, const wchar_t* text) {
  return SetSystemError(code, text != nullptr ? text : L"");
}

ErrInfo& ErrInfo::AddText(std::wstring_view text) {
  ErrData& data = EnsureData();
  if (data.kind == kKindNotSet) {
    data.kind = kKindText;
  }
  if (data.text.empty()) {
    data.text = text;
  } else {
    const std::shared_ptr<IDebugLog> log = GetEnvironmentDebugLog();
    // The separator is viewed and not copied, so `log` has to stay held until the append is done.
    data.text += log ? std::wstring_view(log->LineSeparator) : std::wstring_view(L"\r\n");
    data.text += text;
  }
  return *this;
}
