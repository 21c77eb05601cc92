#pragma once
// The lines a debug log could not write to its file (a full disk, an I/O error, a file that
// could not be opened, or that was deleted under the log), kept until a write succeeds again
// and the log says in one line how many were lost, between when and when, and why. Used by the log's writer thread (in
// synchronous mode under the log's queue lock); not thread-safe.

#include <cstdint>
#include <string>

struct LogWriteLoss {
  uint64_t lines = 0;
  uint64_t bytes = 0;
  int64_t firstTime = 0;  // wall-clock ticks of the first and the latest lost line
  int64_t lastTime = 0;
  uint32_t error = 0;     // the system error code of the latest failure
  std::wstring file;      // the file the first lost line was meant for

  bool Empty() const noexcept { return lines == 0; }
  // Counts lines lost at `now`. `file` is copied only for the first of an outage; its storage
  // is kept from one outage to the next.
  void Add(uint64_t lostLines, uint64_t lostBytes, uint32_t code, int64_t now, const std::wstring& target);
  // Takes `earlier` (a tally taken out before this one began) back in front of this one.
  void Prepend(const LogWriteLoss& earlier);
  // Forgets the counts; the file name's storage is kept.
  void Clear() noexcept;
};

// The line that reports a loss, into `out` (its storage reused): "Debug log: 412 lines (53220
// bytes) could not be written to <file> from <time> to <time>: <system message> (<code>)".
void FormatWriteLossText(std::wstring& out, const LogWriteLoss& loss);
