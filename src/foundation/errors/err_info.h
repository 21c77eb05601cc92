#pragma once
// The result of every fallible operation: where it was made and, only when something went
// wrong, a shared ErrData with kind, code and text. A success allocates nothing. An error that
// no holder marks handled is written once to the process debug log when its last holder ends.
// A result and its copies are used by one thread at a time.

#include <cstdint>
#include <exception>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class ErrInfo;

// The error part of a result; copies of an ErrInfo share one.
struct ErrData {
  int32_t code = 0;
  int32_t kind = 0;  // one of ErrInfo::Kind
  std::wstring text;
  std::vector<ErrInfo> nested;  // printed after the result itself
};

class [[nodiscard]] ErrInfo {
 public:
  enum Kind : int32_t {
    kKindNotSet = 0,
    kKindSystem = 1,  // code plus text
    kKindText = 3,    // described by text
    kKindOkText = 7,  // a success carrying a text
  };

  // method and file must outlive every copy (string literals); see ERR_INFO.
  ErrInfo(const char* method, const char* file, int32_t line) noexcept;
  // Every copy, move or assignment marks its source handled, so an error is logged at most once.
  ErrInfo(const ErrInfo& other) noexcept;
  ErrInfo(ErrInfo&& other) noexcept;
  // The target's previous error is dropped without a log line.
  ErrInfo& operator=(const ErrInfo& other) noexcept;
  ErrInfo& operator=(ErrInfo&& other) noexcept;
  // Writes an unhandled error (any unhandled result while the check flag is clear) to the log.
  virtual ~ErrInfo();

  bool IsOk() const noexcept;
  bool IsHandled() const noexcept { return _handled; }
  int32_t GetCode() const noexcept;
  int32_t GetKind() const noexcept;
  // The error text; a process-wide empty string for a success.
  const std::wstring& GetErrorText() const noexcept;
  const std::shared_ptr<ErrData>& GetData() const noexcept { return _data; }
  const char* GetMethod() const noexcept { return _method; }
  const char* GetFile() const noexcept { return _file; }
  int32_t GetLine() const noexcept { return _line; }

  // Text form with the location ("... Method=<m> File=<name>:<line> ").
  std::wstring GetText() const;
  // Text form without the location.
  std::wstring GetShortText() const;
  // Writes the text form of this result at nesting depth `depth`.
  void Format(std::wostream& out, bool withLocation, unsigned depth = 0) const;

  // Setters return the result itself so that calls chain.
  ErrInfo& MarkHandled() noexcept;
  const ErrInfo& MarkHandled() const noexcept;
  ErrInfo& SetText(std::wstring text);
  ErrInfo& SetTextCStr(const wchar_t* text);
  ErrInfo& SetTextUtf8(std::string_view utf8Text);
  ErrInfo& SetSystemError(uint32_t code, std::wstring text);
  ErrInfo& SetSystemErrorCStr(uint32_t code, const wchar_t* text);
  // Appends a line; a result without kind becomes kind 3, a system error stays one.
  ErrInfo& AddText(std::wstring_view text);
  // Makes this result the error `data`, which lives as long as the process and never changes:
  // nothing is allocated, and a later change of this result (or a copy) works on a copy of it.
  ErrInfo& SetConstant(const ErrData& data) noexcept;

 private:
  ErrData& EnsureData();

  std::shared_ptr<ErrData> _data;
  const char* _method;
  const char* _file;
  int32_t _line;
  bool _check;
  mutable bool _handled;
};

// A result made at the caller's source location.
#define ERR_INFO(method) ErrInfo((method), __FILE__, __LINE__)

// The exception of the system's own, thrown only where no ErrInfo can be returned.
class ErrException : public std::exception {
 public:
  explicit ErrException(std::string message) : _message(std::move(message)) {}
  const char* what() const noexcept override { return _message.c_str(); }

 private:
  std::string _message;
};
