#include "net/socket/socket_kind.h"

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
  std::wstring names;
  for (const EnumNameRow<SocketEventBits>& row : kEventNames) {
    if ((events & row.value) == 0) continue;
    names += row.name;
    names += L' ';
  }
  return names;
}

}  // namespace Network
