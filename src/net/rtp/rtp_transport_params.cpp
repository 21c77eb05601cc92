/*
 * Switches a stream direction between UDP addresses and a packet pipe, and checks and compares the
 * settings. Each setter clears the addresses or the manager of the other mode, and IsValid
 * examines just the fields of the mode that UseTcp selects.
 */
#include "net/rtp/rtp_transport_params.h"

#include <utility>

namespace Network {

namespace {

void SetAddress(SockAddr& address, std::wstring_view text, int port) {
  if (text.empty()) {
    address.Reset();
  } else {
    address.Set(text, port);  // an unresolvable text leaves it unset and is logged by Set
  }
}

}  // namespace

// The texts may be host names, so the call can block while they are looked up.
void RtpTransportParams::SetUdp(std::wstring_view address1Text, std::wstring_view address2Text, int port) {
  SetAddress(Address1, address1Text, port);
  SetAddress(Address2, address2Text, port);
  UseTcp = false;
  PipeManager = nullptr;
}

void RtpTransportParams::SetPipe(PacketPipeManager* pipeManager, std::wstring pipeName) {
  Address1.Reset();
  Address2.Reset();
  UseTcp = true;
  PipeManager = pipeManager;
  PipeName = std::move(pipeName);
}

bool RtpTransportParams::IsValid() const noexcept {
  if (UseTcp) return PipeManager != nullptr && !PipeName.empty();
  return Address1.IsSet() || Address2.IsSet();
}

// The pipe name counts in UDP mode too, and SetUdp keeps it.
bool RtpTransportParams::operator==(const RtpTransportParams& other) const noexcept {
  return Address1 == other.Address1 && Address2 == other.Address2 && RecvDelay == other.RecvDelay &&
         RecvDelayMax == other.RecvDelayMax && UseTcp == other.UseTcp && PipeName == other.PipeName &&
         PipeManager == other.PipeManager;
}

}  // namespace Network
