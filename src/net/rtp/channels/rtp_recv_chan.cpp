#include "net/rtp/channels/rtp_recv_chan.h"

#include <cstddef>
#include <string_view>
#include <utility>

#include "foundation/crash/fixed_text.h"
#include "foundation/debug_log/debug_log_access.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/text/format.h"
#include "net/rtp/channels/rtp_channel_socket.h"
#include "net/rtp/manager/rtp_manager_interface.h"

namespace Network {

namespace {

// The log stream whose explicit "off" silences the stream state lines.
constexpr const wchar_t* kStreamLogId = L"RtpStreams";
constexpr int kLogStreamOff = 1;
constexpr int kStreamLogLevel = 2;
constexpr size_t kStreamLineBytes = 512;

bool IsStreamLogOn(const std::shared_ptr<IDebugLog>& log) {
  return log == nullptr || log->GetLogStreamState(kStreamLogId) != kLogStreamOff;
}

}  // namespace

std::shared_ptr<RtpRecvChan> RtpRecvChan::Create(const ComponentInfo& componentInfo, INetManager& netManager,
                                                 const RtpRecvChanInfoEx& infoEx, bool autoReopen) {
  return std::make_shared<RtpRecvChan>(componentInfo, netManager, infoEx, autoReopen);
}

RtpRecvChan::RtpRecvChan(const ComponentInfo& componentInfo, INetManager& netManager, const RtpRecvChanInfoEx& infoEx,
                         bool autoReopen)
    : _name(componentInfo.Name.empty() ? L"RtpRecvChan" : componentInfo.Name),
      _config(infoEx),
      _receiver(infoEx.Receiver),
      _netManager(netManager),
      _autoReopen(autoReopen),
      _log(GetEnvironmentDebugLog()),
      _streamLog(IsStreamLogOn(_log)),
      _ring(infoEx.RingSize) {}

RtpRecvChan::~RtpRecvChan() { Stop(); }

ErrInfo RtpRecvChan::Init() {
  ErrInfo result = ERR_INFO("Network::RtpRecvChan::Init");
  const SockAddr* addresses[] = {&_config.Address1, &_config.Address2};
  for (unsigned index = 0; index < _sockets.size(); ++index) {
    const SockAddr& address = *addresses[index];
    if (!address.IsSet()) continue;
    LogWrite(_log, 2,
             FormatWString(L"RtpRecvChan \"%ls\": Init: RTP input #%u at %ls", _name.c_str(), index,
                           address.ToString().c_str()));
    _sockets[index] = CreateRtpChannelSocket(_netManager, _autoReopen);
    UdpSockOpenParams params;
    params.LocalAddr = address;
    params.Receiver = weak_from_this();
    // The socket stays either way; a self-reopening one retries, and its failure reports itself
    // when dropped.
    ErrInfo opened = _sockets[index]->Open(params);
    if (!opened.IsOk() && !_autoReopen && result.IsOk()) result = std::move(opened);
  }
  return result;
}

void RtpRecvChan::Stop() {
  for (unsigned index = 0; index < _sockets.size(); ++index) {
    std::shared_ptr<IUdpSock> socket = std::move(_sockets[index]);
    if (!socket) continue;
    LogWrite(_log, 2,
             FormatWString(L"RtpRecvChan \"%ls\": Stop: RTP input #%u at %ls", _name.c_str(), index,
                           socket->GetOpenParams().LocalAddr.ToString().c_str()));
    socket->Close();
  }
}

void RtpRecvChan::StorePacket(uint64_t offset, PacketPtr packet) { _ring.Put(offset, std::move(packet)); }

PacketPtr RtpRecvChan::PopPacket() {
  PacketPtr packet = _ring.Pop();
  const bool present = packet != nullptr;
  if (present != _streamOk) {
    _streamOk = present;
    ++_changesNotShown;
  }
  // A unit that sends every other packet changes the state with every read: the log follows the
  // state about once a second, saying how many changes it left out, so the state it last shows
  // is at most about a second old. The limiter's own count is not used: it is asked on every
  // read while the log shows an old state, not once per change.
  uint64_t ignored = 0;
  if (_streamOk != _shownOk && _streamLines.Admit(ignored)) {
    _shownOk = _streamOk;
    const uint64_t leftOut = _changesNotShown - 1;
    _changesNotShown = 0;
    // The line is built only when the log takes it, and in fixed storage: a stream that comes
    // and goes is no reason for the tick to allocate.
    if (_streamLog && LogTakes(_log, kStreamLogLevel)) {
      char buffer[kStreamLineBytes];
      FixedText line(buffer, sizeof buffer);
      line.Append(std::wstring_view(_name));
      line.Append(_streamOk ? ": Stream OK" : ": Stream ERROR");
      AppendLeftOutSuffix(line, leftOut);
      _log->Write(line.View(), kStreamLogLevel);
    }
  }
  return packet;
}

void RtpRecvChan::OnDatagramReceived(IUdpSock* /*source*/, PacketPtr packet, const SockAddr& /*sender*/) {
  if (_receiver != nullptr) _receiver->OnRtpPacket(this, std::move(packet));
}

// Dropped unhandled, so that they reach the debug log.
void RtpRecvChan::OnError(IUdpSock* /*source*/, ErrInfo error) { (void)error; }

void RtpRecvChan::OnClose(IUdpSock* /*source*/, ErrInfo error) { (void)error; }

}  // namespace Network
