#include "net/rtp/manager/rtp_recv_sync.h"

#include <cstddef>
#include <utility>

#include "foundation/crash/fixed_text.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/text/format.h"

namespace Network {

namespace {

constexpr int kStatisticsLevel = 3;
// The lines are built in fixed storage: the socket loop allocates nothing for them.
constexpr size_t kLineBytes = 512;

}  // namespace

RtpRecvSync::RtpRecvSync(std::wstring name, std::shared_ptr<IDebugLog> log)
    : _name(std::move(name)), _log(std::move(log)) {}

void RtpRecvSync::SetWindow(uint32_t size, uint32_t startPos) noexcept {
  _size = size;
  _startPos = startPos;
}

RtpRecvSync::Arrival RtpRecvSync::Take(uint16_t sequence, uint32_t timestamp,
                                        const std::function<void()>& beforeLock) {
  Arrival arrival;
  arrival.newerTimestamp = true;
  int64_t extended = sequence;
  const bool wasLocked = _locked;
  const int64_t oldSeqNum = _seqNum;
  if (_locked) {
    // The nearest extension of each number to the highest one seen, either way round.
    extended = _seqNum + static_cast<int16_t>(static_cast<uint16_t>(sequence - static_cast<uint16_t>(_seqNum)));
    if (extended > _seqNum) {
      _seqNum = extended;
      arrival.newerSequence = true;
      // Its text is built only when the log takes it: the line comes on the socket loop.
      if (_statisticsPeriod.IsNewPeriod() && LogTakes(_log, kStatisticsLevel)) {
        char buffer[kLineBytes];
        FixedText line(buffer, sizeof buffer);
        line.AppendFormat(L"STATISTICS: %ls: SeqNumPos=%lld, SeqNum=%lld, PosInBuf=%lld", _name.c_str(),
                          static_cast<long long>(_seqNumPos), static_cast<long long>(_seqNum),
                          static_cast<long long>(extended - _seqNumPos));
        Log(kStatisticsLevel, line);
      }
    }
    const int64_t extendedTimestamp =
        _timestamp + static_cast<int32_t>(static_cast<uint32_t>(timestamp - static_cast<uint32_t>(_timestamp)));
    arrival.newerTimestamp = extendedTimestamp > _timestamp;
    if (arrival.newerTimestamp) _timestamp = extendedTimestamp;
    if (_seqNum < _seqNumPos || extended >= _seqNumPos + _size) _locked = false;
  }
  if (!_locked) {
    // A peer whose numbers jump loses and takes the lock with every packet: the loss and the
    // lock it takes again are logged together, about once a second, the rest counted.
    uint64_t leftOut = 0;
    const bool logged = _lockLines.Admit(leftOut);
    if (logged && wasLocked) {
      char buffer[kLineBytes];
      FixedText line(buffer, sizeof buffer);
      line.AppendFormat(L"%ls: RTP sync LOST: SeqNumPos=%lld, SeqNum=%lld, seq_num=%lld, old_seq_num=%lld, PosInBuf=%lld",
                        _name.c_str(), static_cast<long long>(_seqNumPos), static_cast<long long>(_seqNum),
                        static_cast<long long>(extended), static_cast<long long>(oldSeqNum),
                        static_cast<long long>(extended - _seqNumPos));
      Log(0, line);
    }
    beforeLock();
    extended = sequence;
    _seqNum = sequence;
    _seqNumPos = extended - _startPos;
    _timestamp = timestamp;
    _locked = true;
    if (logged) {
      char buffer[kLineBytes];
      FixedText line(buffer, sizeof buffer);
      line.AppendFormat(L"%ls: RTP sync LOCK: SeqNumPos=%lld, SeqNum=%lld, PosInBuf=%lld", _name.c_str(),
                        static_cast<long long>(_seqNumPos), static_cast<long long>(_seqNum),
                        static_cast<long long>(_startPos));
      _lockLines.Write(_log, 0, line, leftOut);
    }
  }
  if (extended >= _seqNumPos && extended < _seqNumPos + _size) arrival.offset = extended - _seqNumPos;
  return arrival;
}

void RtpRecvSync::Log(int level, const FixedText& line) const {
  if (_log) _log->Write(line.View(), level);
}

}  // namespace Network
