/*
 * Holds an IPv4 address and port, filled from a host name, host:port text or a purely numeric
 * form, and turns them back into text. Every way of setting it first resets to a reserved marker
 * address, so a failure leaves the object unset instead of keeping the old value. Set resolves
 * names through the system resolver and may block; ParseHostPort ends in Set, while
 * ParseAddressPort does no look-up and reports no errors.
 */
#include "net/sock_addr.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cerrno>
#include <cstring>

#include "foundation/crash/fixed_text.h"
#include "foundation/errors/err_info.h"
#include "foundation/text/format.h"
#include "foundation/text/utf8.h"
#include "platform/win32_error.h"

namespace Network {
namespace {

// 0.255.255.0 in network order: an address never set.
constexpr uint8_t kUnsetAddress[4] = {0, 255, 255, 0};

// The resolver's result as the system error codes of host look-ups that callers print.
uint32_t ResolverErrorCode(int result) {
  switch (result) {
    case 0: return 0;
    case EAI_NONAME: return 11001;  // host not found
    case EAI_AGAIN: return 11002;   // try again
    case EAI_NODATA:
    case EAI_ADDRFAMILY: return 11004;  // no address of the kind asked for
    case EAI_FAMILY: return 10047;      // address family not supported
    case EAI_MEMORY: return platform::kErrorNotEnoughMemory;
    case EAI_SYSTEM: return platform::Win32ErrorFromErrno(errno);
    default: return 11003;  // unrecoverable resolver failure
  }
}

// Without a code the look-up itself succeeded but gave no usable IPv4 entry, so there is no
// resolver error to translate.
void ReportUnresolved(std::wstring_view host, int result, bool withCode) {
  const std::wstring hostText(host);
  ErrInfo error = ERR_INFO("Network::SockAddr::Set");
  std::wstring text = FormatWString(L"Can not resolve host name '%ls'", hostText.c_str());
  if (withCode) {
    error.SetSystemError(ResolverErrorCode(result), std::move(text));
  } else {
    error.SetText(std::move(text));
  }
}

// The port of host:port text: decimal digits only, 0 to 65535.
bool ParsePort(std::wstring_view text, int& port) {
  if (text.empty()) return false;
  int value = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
    value = value * 10 + (c - L'0');
    // Checking after each digit keeps the value from overflowing however long the text is: it is
    // at most 65535 before the next step, so at most 655359 after it. "70000" fails at its fifth
    // digit, while "0080" gives 80.
    if (value > 65535) return false;
  }
  port = value;
  return true;
}

}  // namespace

// A constructor can't return the result of Set; callers learn of a failure from IsSet.
SockAddr::SockAddr(const wchar_t* host, int port) {
  Reset();
  Set(host, port);
}

SockAddr::SockAddr(std::wstring_view host, int port) {
  Reset();
  Set(host, port);
}

void SockAddr::Reset() noexcept {
  std::memset(&_address, 0, sizeof(_address));
  _address.sin_family = AF_INET;
  std::memcpy(&_address.sin_addr, kUnsetAddress, sizeof(kUnsetAddress));
}

bool SockAddr::Set(const wchar_t* host, int port) {
  if (host == nullptr) {
    Reset();
    return false;
  }
  return Set(std::wstring_view(host), port);
}

// An empty host fails silently, whereas a bad port or a failed look-up is reported. The port is
// checked first, so 70000 is refused without a look-up.
bool SockAddr::Set(std::wstring_view host, int port) {
  Reset();
  if (host.empty()) return false;
  if (port < 0 || port > 65535) {
    const std::wstring hostText(host);
    ERR_INFO("Network::SockAddr::Set")
        .SetText(FormatWString(L"Invalid port %d for host '%ls'", port, hostText.c_str()));
    return false;
  }
  // A name holding NUL would be looked up cut short, as another name.
  if (host.find(L'\0') != std::wstring_view::npos) {
    ReportUnresolved(host, EAI_NONAME, true);
    return false;
  }

  addrinfo hints{};
  // Restricts the answer to IPv4, the one family that _address can hold; the first fitting entry
  // is taken.
  hints.ai_family = AF_INET;
  addrinfo* list = nullptr;
  const int result = getaddrinfo(WideToUtf8(host).c_str(), nullptr, &hints, &list);
  if (result != 0 || list == nullptr) {
    if (list != nullptr) freeaddrinfo(list);
    ReportUnresolved(host, result, true);
    return false;
  }
  bool found = false;
  for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_addr != nullptr && entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(_address)) {
      std::memcpy(&_address, entry->ai_addr, sizeof(_address));
      found = true;
      break;
    }
  }
  freeaddrinfo(list);
  if (!found) {
    ReportUnresolved(host, 0, false);
    return false;
  }
  // Must follow the copy above, which overwrites the whole structure including the port.
  _address.sin_port = htons(static_cast<uint16_t>(port));
  return IsSet();
}

bool SockAddr::ParseHostPort(const wchar_t* text) {
  if (text == nullptr) {
    Reset();
    return false;
  }
  return ParseHostPort(std::wstring_view(text));
}

// Splits at the first colon, so a second one lands in the port text and is refused: "a:1:2" has
// the port text "1:2". Text without a colon or host fails silently; a bad port is reported.
bool SockAddr::ParseHostPort(std::wstring_view text) {
  Reset();
  const size_t colon = text.find(L':');
  if (colon == std::wstring_view::npos) return false;
  const std::wstring_view host = text.substr(0, colon);
  if (host.empty()) return false;
  int port = 0;
  if (!ParsePort(text.substr(colon + 1), port)) {
    const std::wstring portText(text.substr(colon + 1));
    const std::wstring whole(text);
    ERR_INFO("Network::SockAddr::ParseHostPort")
        .SetText(FormatWString(L"Invalid port '%ls' in socket address '%ls'", portText.c_str(), whole.c_str()));
    return false;
  }
  return Set(host, port);
}

bool SockAddr::ParseAddressPort(std::wstring_view text) {
  Reset();
  const size_t colon = text.find(L':');
  if (colon == std::wstring_view::npos) return false;
  int port = 0;
  if (!ParsePort(text.substr(colon + 1), port)) return false;
  // inet_pton takes only the dotted form; a dotted text is at most 15 characters.
  const std::wstring_view host = text.substr(0, colon);
  char literal[INET_ADDRSTRLEN] = {};
  // The size limit leaves room for the terminating NUL that inet_pton needs, already there from
  // the zeroed array.
  if (host.empty() || host.size() >= sizeof(literal)) return false;
  for (size_t i = 0; i < host.size(); ++i) {
    // Checked before the narrowing cast, which could otherwise turn some other wide character into
    // a digit.
    if ((host[i] < L'0' || host[i] > L'9') && host[i] != L'.') return false;
    literal[i] = static_cast<char>(host[i]);
  }
  in_addr address{};
  if (inet_pton(AF_INET, literal, &address) != 1) return false;
  _address.sin_addr = address;
  _address.sin_port = htons(static_cast<uint16_t>(port));
  return IsSet();
}

// Looks at the address alone; a set address may have port 0.
bool SockAddr::IsSet() const noexcept {
  return std::memcmp(&_address.sin_addr, kUnsetAddress, sizeof(kUnsetAddress)) != 0;
}

// Compares field by field, so the structure's padding bytes play no part. Two unset addresses are
// equal.
bool SockAddr::operator==(const SockAddr& other) const noexcept {
  return _address.sin_family == other._address.sin_family && _address.sin_port == other._address.sin_port &&
         _address.sin_addr.s_addr == other._address.sin_addr.s_addr;
}

bool SockAddr::IsSameHost(const SockAddr& other) const noexcept {
  return _address.sin_family == other._address.sin_family && _address.sin_addr.s_addr == other._address.sin_addr.s_addr;
}

std::wstring SockAddr::AddressToString() const {
  char text[INET_ADDRSTRLEN] = {};
  if (inet_ntop(AF_INET, &_address.sin_addr, text, sizeof(text)) == nullptr) return {};
  return Utf8ToWide(text);
}

// The text consists of digits, dots and a colon, so widening it character by character is enough.
std::wstring SockAddr::ToString() const {
  char buffer[kTextBytes];
  FixedText text(buffer, sizeof buffer);
  AppendTo(text);
  return std::wstring(text.View().begin(), text.View().end());
}

// Port 0 is left out along with its colon, and an unset address appears as 0.255.255.0.
void SockAddr::AppendTo(FixedText& out) const noexcept {
  char text[INET_ADDRSTRLEN] = {};
  if (inet_ntop(AF_INET, &_address.sin_addr, text, sizeof(text)) != nullptr) out.Append(std::string_view(text));
  if (_address.sin_port != 0) {
    out.Append(":");
    out.AppendDecimal(GetPort());
  }
}

}  // namespace Network
