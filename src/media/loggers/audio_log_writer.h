#pragma once
// The file side of an audio logger. Its file operations run only on the background worker, as
// the jobs and tasks of the writer's one job queue, one at a time in posting order, so they need
// no lock: the writer holds the open log file and the dated folder in use. What one Init decided
// (names, how a file is made, the MP3 encoder) travels with each block as an AudioLogSetup, and
// each block carries the sample rate of its audio: a file is made for the rate of the block that
// opens it, with an MP3 encoder for that rate.
//
// Blocks are the hand-over between the logger's thread (a device thread) and the worker: the
// logger fills a free block, posts it and takes the next free one; once written the block is
// free again. The blocks are a fixed set made at Init: taking and posting one allocates nothing,
// and when none is free the logger drops what it gathered rather than wait or allocate. The
// free list's lock is held for a push or a pop, never across file work.
//
// A file that refuses a write (a full disk, an I/O error) keeps none of that block (the file
// destination cuts it off again), and a file that cannot be opened is opened again at the next
// block, at most once a second, at the same path. Either way the file owes the audio it lost:
// once it takes writes again, that much silence goes in ahead of the next block, so what
// follows keeps its time, as after blocks the logger dropped. Raw files carry no time and only
// count. The losses are said in the debug log, naming the file and the system's reason: when
// writing works again, a minute into a failure that goes on (once a minute at most), and when
// the file ends.
//
// The open file is looked for at its path once a second at most (and when it ends): a file that
// was deleted, its folder with it, took the audio written since it was last seen there, which is
// counted lost (the system's "file not found") and said like the others. Deleted, or moved away
// (a folder renamed: the file keeps what it took, and nothing is lost), the file begins again at
// its path, its folders made again (beside whatever stands at the path now, under a suffix), as a
// file whose open failed: the time the old one covered is owed as silence, so that the new one
// keeps its name's time.
//
// A file's time runs to its end (its turn, or Stop): the silence it owes for audio lost before
// then goes into it too. A file past its end that the disk still refuses (that silence, or a
// WAVE header's final sizes) is kept open and tried again by the blocks that follow, once a
// second at most, for ten minutes (or until the writer goes); then it is let go as it is, its
// audio kept whole, with a line saying what it lacks.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/statistics/repeat_limiter.h"
#include "foundation/time/unpacked_value.h"
#include "foundation/workers/background_worker.h"
#include "media/audio_codec_type.h"
#include "media/codecs/mpeg/mpeg_encoder.h"
#include "media/loggers/file_destination.h"
#include "media/loggers/whole_frame_splitter.h"

namespace media::impl {

struct AudioLogSetup {
  // The destination of a new file at `path` for audio of `rate` Hz.
  using Factory =
      std::function<std::unique_ptr<cmn::IFileDestination>(const std::wstring& path, uint32_t rate)>;

  AudioCodecType codecType = AudioCodecType::Undefined;  // chooses the extension
  std::wstring rawExtension;
  // Flat names when not empty: "prefix_YYYY-MM-DD_HH-MM-SS" in the parent folder.
  std::wstring flatPrefix;
  // Makes the destination of a new file.
  Factory factory;
  // MP3 only: the encoder for the rate of Init, carried from file to file, and the parameters it
  // was asked with (before their validation), from which the encoder of another rate is made.
  std::shared_ptr<MPEG::Encoder> encoder;
  MPEG::EncoderParams encoderParams;
  // The bytes of one frame of the logged format (32-bit float for MP3); 0 for raw bytes.
  uint32_t frameBytes = 0;
  // The byte of the samples' silence (0x80 for unsigned 8-bit, 0 for the others), which fills
  // the place of dropped blocks; none for raw files, whose bytes carry no time.
  std::optional<uint8_t> silence;
  // Dated folders older than this many days are removed when a day begins; 0 keeps them all.
  uint64_t keepDays = 0;
};

class AudioLogWriter;

// One block of logged bytes and what its writing needs; filled by the logger, written by the
// worker.
class AudioLogBlock final : public os::BackgroundWorker::Job {
 public:
  explicit AudioLogBlock(AudioLogWriter& writer) : _writer(writer) {}

  std::vector<uint8_t> bytes;  // the block size
  // The bytes of audio in it: the block size, or fewer when the audio's rate changed before the
  // block was full.
  uint64_t fill = 0;
  // The sample rate of its audio (0 for raw bytes).
  uint32_t sampleRate = 0;
  std::shared_ptr<const AudioLogSetup> setup;
  // A new file begins with this block, in the parent folder, named by the time.
  bool opensFile = false;
  std::shared_ptr<const std::wstring> parentFolder;
  UnpackedValue time;
  // Blocks of this file dropped just before this one: written as silence ahead of it.
  uint64_t gapBlocks = 0;
  // A block that opens a file: the blocks dropped just before the turn, the end of the file
  // before, written as silence into that one.
  uint64_t tailBlocks = 0;
  // The expired dated folders are removed after the block is written (the retention pass asked
  // for, at the turn of a day).
  bool removesExpiredFolders = false;

  // Opens the file when asked, writes the gap and the block (or counts them lost), runs the
  // retention pass when asked, and frees the block.
  void Run() override;

 private:
  void RemoveExpiredFolders() const;

  AudioLogWriter& _writer;
};

class AudioLogWriter {
  struct Private {};

 public:
  // A writer whose queued work keeps it alive.
  static std::shared_ptr<AudioLogWriter> Create();
  explicit AudioLogWriter(Private) {}
  // Lets the files still unfinished go, saying what they lack.
  ~AudioLogWriter();
  AudioLogWriter(const AudioLogWriter&) = delete;
  AudioLogWriter& operator=(const AudioLogWriter&) = delete;

  // At least `count` blocks exist, and the free ones hold `size` bytes (logger thread, Init).
  void PrepareBlocks(size_t count, size_t size);
  // A free block of `size` bytes; none when all are out (a worker slower than the audio).
  AudioLogBlock* TakeBlock(size_t size);
  // The bytes the blocks hold, free or not (logger thread).
  uint64_t BlockBytes();
  // The blocks posted and not yet written back, and the bytes of audio in them; `filling`, the
  // block the logger fills, is not counted (logger thread).
  struct Backlog {
    uint64_t blocks = 0;
    uint64_t bytes = 0;
  };
  Backlog GetBacklog(const AudioLogBlock* filling);
  // Queues a filled block; when the worker does not run it is free again at once.
  void PostBlock(os::BackgroundWorker& worker, AudioLogBlock& block);
  // The queue the blocks and the writer's other tasks run in.
  os::BackgroundWorker::JobQueue& Jobs() noexcept { return _jobs; }

  // Finishes the open file by starting the next one, for audio of `rate` Hz, named by `time`:
  // in the date's folder (created when missing; the folder in use stays when that fails) or flat
  // in the parent folder. A name in use gets a suffix. A file that cannot be opened (no folder,
  // a full disk) is tried again by the blocks after it. For MP3 at a rate no encoder takes no
  // file is open until the next. The MP3 stream goes on into the next file at the same rate, each
  // file holding whole frames; at another rate the old file gets its end first. The old file's
  // unsaid losses are said.
  void OpenNextFile(const std::shared_ptr<const AudioLogSetup>& setup,
                    const std::shared_ptr<const std::wstring>& parentFolder, const UnpackedValue& time,
                    uint32_t rate);
  // Writes `size` bytes of audio into the file, through the encoder for MP3, after the silence
  // the file owes; a file whose open failed is opened first when a second has passed since the
  // last try, and a file no longer at its path (looked for once a second) is begun again there.
  // When the file refuses, the block is counted lost and, in a file that carries time, owed as
  // silence. Nothing without a file.
  void WriteBlock(const AudioLogSetup& setup, const uint8_t* data, size_t size);
  // The file owes `blocks` blocks of silence of `blockBytes` each (the block size, which is also
  // the size of the pieces silence is written in), written ahead of the next block, so that the
  // audio after a gap keeps its place in time; nothing for raw files.
  void WriteGap(const AudioLogSetup& setup, uint64_t blocks, size_t blockBytes);
  // Ends the open file: `tailBlocks` blocks of `blockBytes` dropped at its end are owed as
  // silence like a gap; the silence owed goes in, the encoder is flushed into the file and
  // started afresh for the next stream, the file's unsaid losses are said and the file finished.
  void Close(uint64_t tailBlocks, size_t blockBytes);
  // Tries again the files past their end that the disk refused, once a second at most; lets go
  // of those that have been tried for too long, saying what they lack.
  void RetryUnfinished();
  // Creates the parent folder with every missing level above it; an existing one is fine.
  static void CreateParentFolder(const std::wstring& parentFolder);

  // The path of the open file; empty when none is open.
  const std::wstring& GetFilePath() const noexcept { return _filePath; }

 private:
  friend class AudioLogBlock;
  // A written block is free again (worker thread).
  void Release(AudioLogBlock& block);
  // Makes the encoder of the setup for `rate` the one in use (none in raw and WAVE modes, or
  // when no encoder takes the rate); a stream of the encoder it replaces is ended first.
  void UseEncoder(const AudioLogSetup& setup, uint32_t rate);
  // Writes what the encoder in use still holds into the open file and starts it afresh.
  void EndStream();
  // Picks the path of a new file named by `time`, making its folders (the date's folder and
  // every missing level above it); empty, with the reason in `error`, when no folder is usable.
  // `name` gets the path meant, for the log.
  std::wstring ChoosePath(const AudioLogSetup& setup, const std::wstring& parentFolder,
                          const UnpackedValue& time, std::wstring& name, uint32_t& error);
  // Opens the file whose open failed, once a second at most; true when it is open now.
  bool Reopen();
  // The file just opened is at its path and holds nothing yet.
  void StartFile();
  // Once a second at most: when the open file is no longer at its path, counts what a deleted
  // file took as lost, lets the file go and has it opened again at its path, owing as silence
  // the time it covered.
  void CheckFilePlace();
  // The open destination of `path`; none, keeping the reason, when the file did not open.
  std::unique_ptr<cmn::IFileDestination> OpenDestination(const AudioLogSetup& setup,
                                                         const std::wstring& path, uint32_t rate);
  // Writes the silence the file owes; false when the file refused (what is left stays owed).
  bool PayOwedSilence(const AudioLogSetup& setup);
  // Hands `size` bytes of audio to the open file, through the encoder for MP3; false, keeping
  // the reason, when the file refused them.
  bool Put(const AudioLogSetup& setup, const uint8_t* data, size_t size);
  // Counts a loss of the current file; said a minute into a failure that goes on.
  void NoteLoss(uint64_t blocks, uint64_t bytes, uint32_t code);
  // Says the losses not said yet, once a minute at most when `limited`; names the current file.
  void SayLosses(bool limited);
  // Says the file's losses (with what it took when it was deleted) and finishes it; a file the
  // disk does not let finish is kept as unfinished. Nothing is owed or to be reopened after.
  void EndFile();

  // A file past its end that still owes its tail's silence or its WAVE header's sizes.
  struct Unfinished {
    std::unique_ptr<cmn::IFileDestination> destination;
    std::wstring name;
    uint8_t silence = 0;
    uint64_t owedSilence = 0;  // bytes still to write
    uint64_t lostTail = 0;     // bytes of its end that cannot be written any more (MP3)
    uint64_t bytesPerSecond = 0;
    uint32_t failure = 0;
    uint64_t since = 0;    // performance-counter ticks of its end
    uint64_t lastTry = 0;
  };
  // Writes what the file owes and finishes it; false, keeping the reason, when the disk refuses.
  bool TryFinish(Unfinished& file);
  // Says what a file let go lacks: its header's sizes, the time missing at its end.
  void SayUnfinished(const Unfinished& file);
  // The silence block in pieces of `_silenceBytes`, of `byte`.
  const std::vector<uint8_t>& SilenceOf(uint8_t byte);

  os::BackgroundWorker::JobQueue _jobs;
  std::mutex _blocksMutex;  // the free list and the list of all blocks
  std::vector<std::unique_ptr<AudioLogBlock>> _blocks;
  std::vector<AudioLogBlock*> _free;  // reserved to hold every block

  std::unique_ptr<cmn::IFileDestination> _destination;
  // The setup and the rate of the file open or to be opened.
  std::shared_ptr<const AudioLogSetup> _fileSetup;
  uint32_t _fileRate = 0;
  std::wstring _filePath;
  // Where the file was to go and the time it is named by, for opening it again.
  std::shared_ptr<const std::wstring> _fileParentFolder;
  UnpackedValue _fileTime;
  // Bytes of audio and silence (in the logged format) the open file took: the time it covers.
  uint64_t _fileBytes = 0;
  // When the open file was last seen at its path (performance-counter ticks), and the blocks and
  // bytes of audio written into it since: lost with it when it was deleted meanwhile.
  uint64_t _lastPlaceCheck = 0;
  uint64_t _blocksSinceCheck = 0;
  uint64_t _bytesSinceCheck = 0;
  // The dated folder the last file was put in; empty when none could be used.
  std::wstring _currentFolder;
  // The MP3 encoder in use, the setup's encoder it was chosen for or made like, its rate, and
  // whether it holds audio of a stream not yet ended.
  std::shared_ptr<MPEG::Encoder> _encoder;
  std::shared_ptr<MPEG::Encoder> _encoderOrigin;
  uint32_t _encoderRate = 0;
  bool _streamOpen = false;
  // The encoder's output, cut at its frames: each file gets whole frames, and the frame not yet
  // complete goes first into the next write, in this file or the next.
  WholeFrameSplitter _frames;
  // One block of silence, made when the first silence is owed, of `_silenceBytes` bytes.
  std::vector<uint8_t> _silence;
  size_t _silenceBytes = 0;
  // Bytes of silence the file owes for audio it lost (dropped blocks, refused writes, a late
  // open); files that carry time only.
  uint64_t _owedSilence = 0;

  // The file whose open failed, opened again at the next blocks, at most once a second.
  struct PendingOpen {
    std::shared_ptr<const AudioLogSetup> setup;
    std::shared_ptr<const std::wstring> parentFolder;
    UnpackedValue time;
    uint32_t rate = 0;
    std::wstring path;      // empty when no folder was usable: chosen again
    uint64_t lastTry = 0;   // performance-counter ticks
  };
  std::optional<PendingOpen> _pendingOpen;
  // The file the losses belong to (open or to be opened) and the reason of the last failure.
  std::wstring _fileName;
  uint32_t _failure = 0;
  // Losses not said yet: blocks and bytes of audio, the reason of the first, and when it was.
  uint64_t _unsaidBlocks = 0;
  uint64_t _unsaidBytes = 0;
  uint32_t _unsaidReason = 0;
  uint64_t _firstUnsaid = 0;
  RepeatLimiter _lossLines{60 * foundation::kTicksPerSecond};
  // Files past their end, oldest first.
  std::vector<Unfinished> _unfinished;
};

}  // namespace media::impl
