#pragma once
// Records one audio stream into a series of files: WAVE files for PCM formats, MP3 files for the
// MP3 codec type, raw byte files when no codec type is set. The caller's thread hands audio in;
// the logger gathers it into blocks of fixed size and, at each full block, decides whether a new
// file begins (a new date, or a new period of N minutes on the clock in force, local or UTC) and
// posts the file work to the owner's background worker: opening the next file, writing the block
// (encoding it first for MP3), finishing the file at Stop, and removing dated folders older than
// the days kept. Files go into one folder per date under the parent folder (YYYY-MM-DD/HH-MM-SS
// with the extension), or flat into the parent folder ("prefix_YYYY-MM-DD_HH-MM-SS").
// A file's header states the sample rate of the audio in it: audio handed in at another rate (a
// stream set up anew) ends the file and begins the next, named as every file is, at that rate.
//
// Threads: Log, Init, Start and Stop run on the owner's threads, never two at a time; the file
// work runs on the worker in posting order and keeps what it uses alive, so a logger may be
// deleted while its work is still queued. A full block is handed over without allocating: the
// writer's blocks are a fixed set made at Init (one being filled and a second of audio queued)
// and come back once written. A worker that falls further behind (a stalled disk) finds none
// free: the logger then drops blocks, counts them and says so in the debug log once a minute at
// most (and at Stop), and its memory stays as it was. When the worker catches up, the file holds
// silence in place of the dropped blocks, so what follows keeps its time (a gap, not a shift);
// raw files, whose bytes carry no time, hold the bytes before and after the gap side by side.
// A file that refuses writes (a full disk, an I/O error) or cannot be opened is treated alike:
// its writes resume (a failed open is retried once a second) and the audio it lost becomes
// silence. A file's time runs to its end: what was lost or dropped just before its turn (or Stop)
// is silence at its end, so a file lasts from its first block to the next file's. A WAVE header
// follows its data within a second of audio while the file is written; a disk that refuses the
// last of a file at its end is tried again for a while, and audio is never cut away to match a
// header. The worker says the losses in the debug log with the system's reason, once a minute at
// most and when the file ends, and what a file let go unfinished lacks; the logger runs on.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/errors/err_info.h"
#include "foundation/statistics/repeat_limiter.h"
#include "foundation/time/clock.h"
#include "foundation/time/unpacked_value.h"
#include "media/audio_format.h"
#include "media/buffers/audio_buffer_ptr.h"

namespace os {
class BackgroundWorker;
}

namespace media {

namespace impl {
class AudioLogBlock;
class AudioLogWriter;
struct AudioLogSetup;
}  // namespace impl

struct AudioLoggerSettings {
  // The codec type chooses the kind of file: PCM (interleaved, LSB first) a WAVE file, MP3 an MP3
  // file, Undefined a raw file.
  AudioFormat Format;
  // Appended to raw file names; empty means ".raw".
  std::wstring RawExtension;
  // The folder that receives the dated folders; must not be empty.
  std::wstring ParentFolder;
  // Length of a file's period in minutes; at least 1.
  uint64_t PeriodMinutes = 5;
  // Block length in milliseconds (0 means 100); in raw mode the block length in bytes.
  uint64_t BlockMs = 0;
  // Dated folders kept besides today's; 0 keeps all.
  uint64_t KeepDays = 0;
  // Dates and times from the local clock instead of UTC.
  bool LocalTime = false;
  // Every file flat in the parent folder, named with NamePrefix (only when it is not empty).
  bool FlatNames = false;
  std::wstring NamePrefix;
};

enum class AudioLoggerMode : uint32_t {
  Unset = 0,
  Raw = 1,
  Wave = 2,
  Mp3 = 3,
};

class IAudioLogger {
 public:
  virtual ~IAudioLogger() = default;
  // Checks the settings, chooses the mode, sizes the block and sets up how files are written.
  // Refused while started; after Stop it replaces the settings and drops a partial block.
  [[nodiscard]] virtual ErrInfo Init(const AudioLoggerSettings& settings) = 0;
  virtual const AudioLoggerSettings& GetSettings() const = 0;
  // Creates the parent folder (on the worker) and accepts audio. Nothing when started.
  [[nodiscard]] virtual ErrInfo Start() = 0;
  // Finishes the open file (on the worker); with `wait`, returns once the file tasks posted so
  // far have run. A partial block is kept for the next Start.
  virtual ErrInfo Stop(bool wait) = 0;
  virtual bool IsStarted() const = 0;
  // Raw bytes; raw mode only.
  [[nodiscard]] virtual ErrInfo Log(const void* data, uint64_t size) = 0;
  // A PCM buffer; WAVE and MP3 modes. Converted into the logged format's sample type, layout and
  // channel count (at most 8 channels for WAVE, 2 for MP3) when it differs; the sample rate is
  // not converted: a buffer at another rate than the audio before it ends that file, and the
  // next file is written at the buffer's rate (a buffer without a rate is taken at the rate in
  // use).
  [[nodiscard]] virtual ErrInfo Log(AudioBufferPtr buffer) = 0;
  // Has the retention pass run after the next block is written (the dated folders older than
  // the days kept are removed); any thread.
  virtual void RemoveOldFolders() = 0;
};

class AudioLogger final : public IAudioLogger {
 public:
  explicit AudioLogger(std::shared_ptr<os::BackgroundWorker> worker);
  // Stop without waiting.
  ~AudioLogger() override;
  AudioLogger(const AudioLogger&) = delete;
  AudioLogger& operator=(const AudioLogger&) = delete;

  [[nodiscard]] ErrInfo Init(const AudioLoggerSettings& settings) override;
  const AudioLoggerSettings& GetSettings() const override { return _settings; }
  [[nodiscard]] ErrInfo Start() override;
  ErrInfo Stop(bool wait) override;
  bool IsStarted() const override { return _started; }
  [[nodiscard]] ErrInfo Log(const void* data, uint64_t size) override;
  [[nodiscard]] ErrInfo Log(AudioBufferPtr buffer) override;
  void RemoveOldFolders() override;

  // The path both Log operations share: copies the bytes into blocks and completes full ones.
  [[nodiscard]] ErrInfo implWriteLog(const void* data, uint64_t size);

  AudioLoggerMode GetMode() const noexcept { return _mode; }
  uint64_t GetBlockSize() const noexcept { return _blockSize; }
  // The format audio is gathered in, at the rate of the audio last logged; empty in raw mode.
  const AudioFormatPtr& GetLoggedFormat() const noexcept { return _loggedFormat; }
  // Blocks dropped since construction because the worker had none free (logger's thread).
  uint64_t GetDroppedBlocks() const noexcept { return _droppedBlocks; }
  // The bytes of the logger's blocks, free or queued (logger's thread).
  uint64_t GetBlockBytes() const;
  // The blocks handed to the worker and not yet written, and the bytes of audio in them: what a
  // writer that does not return (a stalled disk) still holds (logger's thread).
  uint64_t GetUnwrittenBlocks() const;
  uint64_t GetUnwrittenBytes() const;
  // Waits until the file work posted so far has run, as Stop(true) does, but at most until
  // `deadline` (performance-counter ticks of the clock in force); false when it is still queued
  // or running then (a disk that does not return).
  bool WaitForWriter(uint64_t deadline);

 private:
  // Decides on a new file, hands the block (full, or as far as it is filled) over or drops it,
  // and starts a new block.
  void CompleteBlock();
  // Audio at another rate follows: what was gathered at the old rate goes to its file, and the
  // next block begins a file at the new rate.
  void SwitchRate(uint32_t rate);
  // Drops the full block: its bytes are overwritten by the next one.
  void DropBlock();
  // Says how many blocks were dropped since the last line, once a minute at most.
  void ReportDrops();
  // Says the drops not said yet, now.
  void SayDrops();
  UnpackedValue Now() const;

  AudioLoggerMode _mode = AudioLoggerMode::Unset;
  std::shared_ptr<os::BackgroundWorker> _worker;
  AudioLoggerSettings _settings;
  uint64_t _blockSize = 0;
  AudioFormatPtr _loggedFormat;
  AudioBufferPtr _conversion;
  std::shared_ptr<const std::wstring> _parentFolder;
  // The date and the period start (minute of the day) of the current file; zero before the
  // first block after Init or Stop, so that block begins a file.
  UnpackedValue _fileDate;
  uint64_t _filePeriod = 0;
  // The block being filled, one of the writer's.
  impl::AudioLogBlock* _block = nullptr;
  uint64_t _fill = 0;
  // The current file's first block is still to be posted (it was dropped): the next block
  // posted opens the file.
  bool _fileOpenPending = false;
  // The audio's rate changed: the next block completed begins a new file, whatever the time.
  bool _rateChanged = false;
  // The retention pass is asked for (a day has begun): the next block posted runs it.
  std::atomic<bool> _retentionPending{false};
  // Blocks of the current file dropped since the last one posted.
  uint64_t _gapBlocks = 0;
  // Blocks of the file before dropped just before the current file's turn, for the block that
  // opens the current file to carry.
  uint64_t _tailBlocks = 0;
  uint64_t _droppedBlocks = 0;
  // Dropped blocks not yet said in the debug log, and when the first of them was dropped
  // (performance-counter ticks).
  uint64_t _unsaidDrops = 0;
  uint64_t _firstUnsaidDrop = 0;
  RepeatLimiter _dropLines{60 * foundation::kTicksPerSecond};
  // One writer for the logger's life: its one job queue keeps the work of successive Inits in
  // order.
  std::shared_ptr<impl::AudioLogWriter> _writer;
  std::shared_ptr<const impl::AudioLogSetup> _setup;
  bool _started = false;
};

// A new logger in mode Unset, bound to the worker that runs its file tasks.
std::unique_ptr<AudioLogger> CreateAudioLogger(std::shared_ptr<os::BackgroundWorker> worker);

}  // namespace media
