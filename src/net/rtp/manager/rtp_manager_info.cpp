/*
 * Checks a manager configuration before Init acts on it and reports the first rule broken, in a
 * fixed order; the channel lists are not examined.
 */
#include "net/rtp/manager/rtp_manager_info.h"

namespace Network {

ErrInfo RtpManagerInfo::IsValid() const {
  ErrInfo result = ERR_INFO("Network::RtpManagerInfo::IsValid");
  if (SampleFreq == 0) return result.SetTextCStr(L"SampleFreq con not be 0");
  if (PacketSmplSize == 0) return result.SetTextCStr(L"PacketSmplSize rate con not be 0");
  if (RecvBufferSize == 0) return result.SetTextCStr(L"RecvBufferSize can not be 0");
  if (RecvStartPos >= RecvBufferSize) return result.SetTextCStr(L"RecvStartPos must be below RecvBufferSize");
  return result;
}

}  // namespace Network
