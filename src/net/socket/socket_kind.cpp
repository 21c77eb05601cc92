/*
 * Turns event bits into the names that log lines print, by one walk over a fixed table.
 */
#include "net/socket/socket_kind.h"

#include <string_view>

#include "foundation/crash/fixed_text.h"
#include "foundation/text/enum_name_table.h"

namespace Network {
namespace {

// In the order event log lines list them.
constexpr EnumNameRow<SocketEventBits> kEventNames[] = {
    {kSockEventIdle, L"IDLE"},         {kSockEventAccept, L"FD_ACCEPT"}, {kSockEventRead, L"FD_READ"},
    {kSockEventWrite, L"FD_WRITE"},    {kSockEventConnect, L"FD_CONNECT"}, {kSockEventClose, L"FD_CLOSE"},
    {kSockEventOob, L"FD_OOB"},        {kSockEventSockErr, L"SOCK_ERR"},
};

}  // namespace

std::wstring SocketEventNames(uint32_t events) {
  // All eight names with their blanks take 68 characters, so 128 bytes hold any mask.
  char buffer[128];
  FixedText names(buffer, sizeof buffer);
  AppendSocketEventNames(names, events);
  return std::wstring(names.View().begin(), names.View().end());
}

void AppendSocketEventNames(FixedText& out, uint32_t events) noexcept {
  for (const EnumNameRow<SocketEventBits>& row : kEventNames) {
    // Table order decides, not bit order: 0x0022 gives "FD_ACCEPT FD_READ ", though FD_READ is the
    // lower bit. Bits without a row add nothing.
    if ((events & row.value) == 0) continue;
    out.Append(std::wstring_view(row.name));
    out.Append(" ");
  }
}

}  // namespace Network
