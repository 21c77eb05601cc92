#pragma once
// The debug log's per-minute line budget, shared out among the streams of lines so that a flood
// of lines from one path never spends the room of another's, nor that of the important lines.
// A line's stream is the component that names itself at the line's start: the text up to the
// first ':' or blank ("IngestBrain: Stop", "RtpAudioClient::StopAudio()", "SyncManager: Object
// created"); lines that begin with ':' or a blank, or with a word longer than any name, share
// one stream.
//
// The rules, for a budget of B lines a minute (0: no limit, every line passes):
//  - nine tenths of B are the ordinary room, which every line may take; the last tenth is kept
//    for lines of level 0 and below (errors, WriteAlways) that the ordinary room no longer
//    takes. Those lines are few, each kind held back by its own repeat limit, so a tenth is
//    ample for them and leaves the rest to the others;
//  - in each room, a stream may hold at most a third of what is left of it when it writes.
//    Alone, a flooding stream thus stops at a quarter of the room; several stop with room still
//    left (n floods leave 3/(3+n) of it), so that a stream that has not written yet always finds
//    some, however many paths flood. A fixed share per stream could not promise that: four
//    streams at a quarter each would spend it all, and one restart of the audio path alone
//    writes lines of four streams. A stream that spent its ordinary share still has its share of
//    the kept tenth for its own errors.
// The windows are whole calendar minutes of the wall clock.
//
// Any thread; lock-free and allocation-free: the audio threads write lines through here. The
// streams' counts sit in a fixed table indexed by a hash of the name; two streams that meet in
// one entry share their room.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

class LogLineBudget {
 public:
  // Entries of the streams' table; the first is the shared stream's.
  static constexpr size_t kStreamSlots = 256;

  // The table entry of the stream of a line that begins with `text`.
  static size_t StreamSlot(std::wstring_view text) noexcept;
  static size_t StreamSlot(std::string_view text) noexcept;

  // Counts a line of `level` and stream `slot` stamped `time` (100-ns ticks since 1970) against a
  // budget of `limit` lines a minute; false, counting nothing, when the line is over its room.
  bool Admit(uint32_t limit, int64_t time, int level, size_t slot) noexcept;
  // Starts the window of the minute of `time` over: every count 0.
  void Restart(int64_t time) noexcept;

 private:
  // A count of lines in one calendar minute: the number of the minute after it (minutes since
  // 1970, low 32 bits) in the high half, the count in the low half. A count of an earlier minute
  // reads 0; a count of a later one (the clock was set back) is kept.
  class MinuteCount {
   public:
    uint32_t Read(uint32_t minute) const noexcept;
    // Adds one when the count in `minute` is below `limit`; false when it is not.
    bool AddBelow(uint32_t minute, uint32_t limit) noexcept;
    // Takes back one added in `minute`; nothing once the minute has passed.
    void Remove(uint32_t minute) noexcept;
    void Reset(uint32_t minute) noexcept;

   private:
    std::atomic<uint64_t> _word{0};
  };

  // One room of the budget: its lines in the minute, in all and per stream.
  class Room {
   public:
    // Counts a line of stream `slot` in a room of `size` lines; false when it is over its share.
    bool Admit(uint32_t size, uint32_t minute, size_t slot) noexcept;
    void Reset(uint32_t minute) noexcept;

   private:
    MinuteCount _total;
    std::array<MinuteCount, kStreamSlots> _streams;
  };

  Room _ordinary;
  Room _kept;  // for lines of level 0 and below
};
