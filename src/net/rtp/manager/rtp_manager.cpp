/*
 * Moves RTP packets between channel sockets and one caller. Init builds the channels; a received
 * packet enters through OnRtpPacket, gets a window offset from the shared receive sync and is
 * stored in its channel, and GetRecvPackets later takes one position out of each channel. Outgoing
 * packets pass through SendPackets, which stamps them from two running counters, offers them to
 * the filter if one is set and hands them to their channels. The receive lock keeps the window and
 * the channels' slots in step.
 */
#include "net/rtp/manager/rtp_manager.h"

#include <utility>

#include "foundation/debug_log/debug_log_access.h"
#include "foundation/text/format.h"
#include "foundation/threads/timed_lock_guard.h"
#include "foundation/time/perf_counter.h"
#include "net/rtp/rtp_header.h"
#include "net/rtp/channels/rtp_recv_chan.h"
#include "net/rtp/channels/rtp_send_chan.h"

namespace Network {

// Members are initialised in declaration order: _name and _log must stay declared before _recvSync
// and the histograms, which are built from them.
RtpManager::RtpManager(std::wstring name, INetManager& netManager)
    : _name(name.empty() ? L"RtpManager" : std::move(name)),
      _netManager(netManager),
      _log(GetEnvironmentDebugLog()),
      _recvSync(_name, _log),
      _sendHistogram(_name + L".Send"),
      _recvHistogram(_name + L".Recv") {
  // Intervals in whole milliseconds from 0 to 50, logged once a minute.
  const auto ticksPerSecond = static_cast<int64_t>(GetPerfFrequency());
  _sendHistogram.Setup(false, 1, ticksPerSecond, 1000, 0, 50);
  _recvHistogram.Setup(false, 1, ticksPerSecond, 1000, 0, 50);
  _recvSync.SetWindow(_info.RecvBufferSize, _info.RecvStartPos);
  Log(1, FormatWString(L"RtpManager \"%ls\": Created", _name.c_str()));
}

RtpManager::~RtpManager() {
  Log(1, FormatWString(L"RtpManager \"%ls\": Destroyed", _name.c_str()));
  // Closing the sockets first waits for a delivery in progress, which calls this manager.
  for (const auto& channel : _recvChans) channel->Stop();
}

void RtpManager::AddTarget(ISyncTarget* target) { _targets.Add(target); }

ErrInfo RtpManager::DelTarget(ISyncTarget* target) {
  return _targets.Remove(target, ERR_INFO("Network::RtpManager::DelTarget"));
}

ErrInfo RtpManager::Init(const RtpManagerInfo& info) {
  if (ErrInfo valid = info.IsValid(); !valid.IsOk()) return valid;
  // No packet of the old channels arrives once their sockets are closed.
  for (const auto& channel : _recvChans) channel->Stop();
  // Stored before the new sockets open, because OnRtpPacket reads the sample rate from here, the
  // second time without the receive lock.
  _info = info;
  Log(1, FormatWString(L"RtpManager \"%ls\": Init: FS = %u Packet samples = %u", _name.c_str(), info.SampleFreq,
                       info.PacketSmplSize));

  std::vector<std::shared_ptr<RtpRecvChan>> recvChans;
  for (size_t i = 0; i < info.RecvChans.size(); ++i) {
    RtpRecvChanInfoEx infoEx;
    static_cast<RtpRecvChanConfig&>(infoEx) = info.RecvChans[i];
    infoEx.Receiver = this;
    // The slot count equals the window size given to SetWindow below, so each offset the sync
    // hands out has a slot in the ring.
    infoEx.RingSize = info.RecvBufferSize;
    auto channel = RtpRecvChan::Create({FormatWString(L"%ls.Recv[%d]", _name.c_str(), static_cast<int>(i))},
                                       _netManager, infoEx, info.AutoReopen);
    ErrInfo opened = channel->Init();
    if (!opened.IsOk()) {
      // The channels made here close their sockets as they go.
      TimedLockGuard lock(_recvLock);
      _recvChans.clear();
      // The guard is destroyed before the local channels, so they are let go without the lock
      // held.
      return opened;
    }
    recvChans.push_back(std::move(channel));
  }
  {
    TimedLockGuard lock(_recvLock);
    _recvSync.SetWindow(info.RecvBufferSize, info.RecvStartPos);
    _recvChans = std::move(recvChans);
  }

  _sendChans.clear();
  for (size_t i = 0; i < info.SendChans.size(); ++i) {
    _sendChans.push_back(std::make_unique<RtpSendChan>(
        FormatWString(L"%ls.Send[%d]", _name.c_str(), static_cast<int>(i)), _netManager, info.SendChans[i],
        info.AutoReopen));
  }
  return ERR_INFO("Network::RtpManager::Init");
}

// Only the flag changes: the sockets are open since Init, and OnRtpPacket takes packets whether or
// not this has run.
ErrInfo RtpManager::Start() {
  _started = true;
  Log(1, FormatWString(L"RtpManager \"%ls\": Started", _name.c_str()));
  return ERR_INFO("Network::RtpManager::Start");
}

void RtpManager::Stop() {
  _started = false;
  // Stopped before the lock is taken: Stop waits for a delivery in progress, and that delivery may
  // itself be waiting for the lock in OnRtpPacket.
  for (const auto& channel : _recvChans) channel->Stop();
  {
    TimedLockGuard lock(_recvLock);
    _recvChans.clear();
  }
  _sendChans.clear();
  Log(1, FormatWString(L"RtpManager \"%ls\": Stopped", _name.c_str()));
  _sendHistogram.LogAndReset();
  _recvHistogram.LogAndReset();
}

bool RtpManager::IsStarted() const { return _started; }

size_t RtpManager::GetRecvChanCount() const { return _recvChans.size(); }

size_t RtpManager::GetSendChanCount() const { return _sendChans.size(); }

ErrInfo RtpManager::SetSendChanAddr(size_t index, const SockAddr& address) {
  return SetSendAddr(index, 0, "Network::RtpManager::SetSendChanAddr", address);
}

ErrInfo RtpManager::SetSendChanAddr2(size_t index, const SockAddr& address) {
  return SetSendAddr(index, 1, "Network::RtpManager::SetSendChanAddr2", address);
}

ErrInfo RtpManager::SetSendAddr(size_t index, unsigned socketIndex, const char* method, const SockAddr& address) {
  if (index >= _sendChans.size()) {
    return ErrInfo(method, __FILE__, __LINE__).SetTextCStr(L"Incorrect channel index");
  }
  return _sendChans[index]->SetSendAddr(socketIndex, address);
}

ErrInfo RtpManager::SetPayloadType(size_t index, uint8_t payloadType) {
  ErrInfo result = ERR_INFO("Network::RtpManager::SetPayloadType");
  if (index >= _sendChans.size()) return result.SetTextCStr(L"Incorrect channel index");
  _sendChans[index]->SetPayloadType(payloadType);
  return result;
}

// The pops and the advance share one lock, so no packet can be placed between them by an offset
// that no longer fits the slots. The window moves on even when every channel yields nothing.
void RtpManager::GetRecvPackets(RtpPacketList& packets) {
  TimedLockGuard lock(_recvLock);
  packets.resize(_recvChans.size());
  for (size_t i = 0; i < _recvChans.size(); ++i) packets[i] = _recvChans[i]->PopPacket();
  _recvSync.Advance();
}

uint32_t RtpManager::SendPackets(const RtpPacketList& packets) {
  _sendHistogram.Mark(static_cast<int64_t>(GetPerfCounter()));
  const size_t count = packets.size() < _sendChans.size() ? packets.size() : _sendChans.size();
  for (size_t j = 0; j < count; ++j) {
    Packet* packet = packets[j].get();
    if (packet == nullptr || packet->GetSize() < kRtpHeaderSize) continue;
    // All packets of one call carry the same numbers. With 48 frames per packet the third call
    // stamps sequence 2 and timestamp 96. The counters are 64 bits wide and cut to the header's
    // width, so sequence 65536 goes out as 0.
    SetSequenceNumber(packet->GetData(), static_cast<uint32_t>(_sendSequence));
    SetTimestamp(packet->GetData(), static_cast<uint32_t>(_sendTimestamp));
    RtpSendChan& channel = *_sendChans[j];
    if (_sendFilter != nullptr) {
      _replacements.clear();
      // The filter sees the packet already stamped. Its replacements go out with the headers it
      // gave them; nothing here stamps them again.
      if (!_sendFilter->Filter(RtpPacket::View(*packet), _replacements)) {
        // The result is dropped on purpose of the loop: a failed send does not keep the remaining
        // packets from going out.
        for (const RtpPacket& replacement : _replacements) ErrInfo sent = channel.Send(replacement.GetPacket().get());
        _replacements.clear();
        continue;
      }
    }
    if (channel.HasDestination()) ErrInfo sent = channel.Send(packet);
  }
  // Advances once per call, also when packets were skipped, so a skipped packet shows up as a gap
  // at the receiver and the timestamp keeps pace with the calls.
  ++_sendSequence;
  _sendTimestamp += _info.PacketSmplSize;
  return _info.PacketSmplSize;
}

void RtpManager::SetSendFilter(IRtpSendFilter* filter) { _sendFilter = filter; }

bool RtpManager::IsStreamOk(size_t index) const {
  TimedLockGuard lock(_recvLock);
  return index < _recvChans.size() && _recvChans[index]->IsStreamOk();
}

void RtpManager::OnRtpPacket(RtpRecvChan* channel, PacketPtr packet) {
  if (!packet || packet->GetSize() < kRtpHeaderSize) return;
  const uint16_t sequence = GetSequenceNumber(packet->GetData());
  const uint32_t timestamp = GetTimestamp(packet->GetData());
  RtpRecvSync::Arrival arrival;
  int64_t position = 0;
  {
    TimedLockGuard lock(_recvLock);
    // With a window of 9 and start position 5, locking on sequence 100 puts the first slot at 95,
    // so 100 gets offset 5. With nothing consumed since, 103 gets 8, 104 lies beyond the window
    // and forces a new lock, and a late 94 gets -1 and is not stored.
    arrival = _recvSync.Take(sequence, timestamp, [&] { _targets.Notify(this, -1, _info.SampleFreq); });
    // Marked once per new sequence number, so packets of other channels with the same number do
    // not shorten the measured interval.
    if (arrival.newerSequence) _recvHistogram.Mark(static_cast<int64_t>(GetPerfCounter()));
    if (arrival.offset >= 0) channel->StorePacket(static_cast<uint64_t>(arrival.offset), std::move(packet));
    position = _recvSync.GetTimestamp();
  }
  // Told after the lock is released, since a target may call GetRecvPackets from its callback,
  // which takes the same lock. After a fresh lock targets hear -1 first and then this position.
  if (arrival.newerTimestamp) _targets.Notify(this, position, _info.SampleFreq);
}

// Reads the channel list without the lock, which holds only while neither Init nor Stop runs
// alongside.
void RtpManager::GetRecvPayloadTypes(std::vector<uint8_t>& types) const {
  types.clear();
  for (const auto& channel : _recvChans) types.push_back(channel->GetConfig().PayloadType);
}

void RtpManager::GetSendPayloadTypes(std::vector<uint8_t>& types) const {
  types.clear();
  for (const auto& channel : _sendChans) types.push_back(channel->GetPayloadType());
}

void RtpManager::Log(unsigned level, std::wstring text) const { LogWrite(_log, level, std::move(text)); }

}  // namespace Network
