#include "media/loggers/audio_log_writer.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "foundation/debug_log/debug_log_access.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/errors/system_error.h"
#include "foundation/fs/file_place.h"
#include "foundation/fs/files/make_folders.h"
#include "foundation/fs/fs_instance.h"
#include "foundation/text/format.h"
#include "foundation/text/paths.h"
#include "foundation/time/clock.h"
#include "media/codecs/mpeg/mpeg_encoder.h"
#include "media/loggers/audio_log_names.h"
#include "media/loggers/audio_log_retention.h"
#include "platform/win32_error.h"

namespace media::impl {
namespace {

// A file whose open failed is tried again once a second at most.
constexpr uint64_t kReopenTicks = foundation::kTicksPerSecond;
// The open file is looked for at its path once a second at most: two status calls.
constexpr uint64_t kPlaceCheckTicks = foundation::kTicksPerSecond;
// A file past its end that the disk refuses is tried again once a second, for ten minutes: an
// outage that long has most likely become a disk that stays refused.
constexpr uint64_t kFinishRetryTicks = foundation::kTicksPerSecond;
constexpr uint64_t kUnfinishedTicks = 10 * 60 * foundation::kTicksPerSecond;
// Each unfinished file holds a descriptor: a file a minute keeps ten, and a stream whose rate
// keeps changing on a refusing disk lets its oldest go at this many.
constexpr size_t kMostUnfinished = 16;
// Losses that go on are said once a minute.
constexpr uint64_t kLossLineTicks = 60 * foundation::kTicksPerSecond;
constexpr int kLossLogLevel = 0;

}  // namespace

void AudioLogBlock::Run() {
  if (opensFile) {
    // The old file's time runs to the turn: what was dropped before it is that file's end.
    _writer.WriteGap(*setup, tailBlocks, bytes.size());
    _writer.OpenNextFile(setup, parentFolder, time, sampleRate);
  }
  _writer.WriteGap(*setup, gapBlocks, bytes.size());
  _writer.WriteBlock(*setup, bytes.data(), static_cast<size_t>(std::min<uint64_t>(fill, bytes.size())));
  _writer.RetryUnfinished();
  if (removesExpiredFolders) RemoveExpiredFolders();
  _writer.Release(*this);
}

void AudioLogBlock::RemoveExpiredFolders() const {
  if (setup->keepDays == 0) return;
  try {
    RemoveExpiredDateFolders(*parentFolder, time.GetDateAsInteger(), setup->keepDays);
  } catch (const std::invalid_argument&) {
    // A clock before 1970 has no days to count.
  }
}

std::shared_ptr<AudioLogWriter> AudioLogWriter::Create() {
  auto writer = std::make_shared<AudioLogWriter>(Private{});
  writer->_jobs.KeepAlive(writer);
  return writer;
}

AudioLogWriter::~AudioLogWriter() {
  for (Unfinished& file : _unfinished) {
    if (!TryFinish(file) || file.lostTail != 0) SayUnfinished(file);
  }
}

void AudioLogWriter::PrepareBlocks(size_t count, size_t size) {
  std::lock_guard lock(_blocksMutex);
  while (_blocks.size() < count) {
    _blocks.push_back(std::make_unique<AudioLogBlock>(*this));
    _free.push_back(_blocks.back().get());
  }
  _free.reserve(_blocks.size());
  for (AudioLogBlock* block : _free) block->bytes.resize(size);
}

AudioLogBlock* AudioLogWriter::TakeBlock(size_t size) {
  AudioLogBlock* block = nullptr;
  {
    std::lock_guard lock(_blocksMutex);
    if (_free.empty()) return nullptr;
    block = _free.back();
    _free.pop_back();
  }
  // The size of the blocks made at Init: only a block still queued across a new Init grows.
  block->bytes.resize(size);
  return block;
}

uint64_t AudioLogWriter::BlockBytes() {
  std::lock_guard lock(_blocksMutex);
  uint64_t bytes = 0;
  for (const std::unique_ptr<AudioLogBlock>& block : _blocks) bytes += block->bytes.capacity();
  return bytes;
}

AudioLogWriter::Backlog AudioLogWriter::GetBacklog(const AudioLogBlock* filling) {
  std::lock_guard lock(_blocksMutex);
  Backlog backlog;
  for (const std::unique_ptr<AudioLogBlock>& block : _blocks) {
    if (block.get() == filling || std::find(_free.begin(), _free.end(), block.get()) != _free.end()) continue;
    // Its fill was set before it was posted, on this thread; the worker only reads it.
    ++backlog.blocks;
    backlog.bytes += std::min<uint64_t>(block->fill, block->bytes.size());
  }
  return backlog;
}

void AudioLogWriter::PostBlock(os::BackgroundWorker& worker, AudioLogBlock& block) {
  if (!worker.Post(_jobs, block)) Release(block);
}

void AudioLogWriter::Release(AudioLogBlock& block) {
  std::lock_guard lock(_blocksMutex);
  _free.push_back(&block);
}

void AudioLogWriter::UseEncoder(const AudioLogSetup& setup, uint32_t rate) {
  if (_encoder && _encoderOrigin == setup.encoder && _encoderRate == rate) return;
  // The stream of the encoder replaced ends in the file it began in.
  EndStream();
  _encoder.reset();
  _encoderOrigin = setup.encoder;
  _encoderRate = rate;
  if (!setup.encoder) return;
  if (setup.encoder->GetParams().InSampleRate == rate) {
    _encoder = setup.encoder;
    return;
  }
  MPEG::EncoderParams params = setup.encoderParams;
  params.InSampleRate = rate;
  if (params.Validate()) _encoder = MPEG::Encoder::Create(params);
}

void AudioLogWriter::EndStream() {
  if (!_encoder || !_streamOpen) return;
  _streamOpen = false;
  const auto capacity = static_cast<size_t>(_encoder->MaxOutputBytes(0));
  int written = 0;
  const int status = _encoder->Flush(_frames.Room(capacity), static_cast<int>(capacity), written);
  if (status == MPEG::kStatusOk && written > 0) _frames.Add(size_t(written));
  // The flush completes the last frame: all that is held goes out.
  const size_t held = _frames.HeldBytes();
  if (_destination && held > 0 && !_destination->Write(_frames.Data(), held)) {
    // The file's last frames: nothing follows them to keep in place.
    NoteLoss(0, held, _destination->GetLastError());
  }
  _frames.Clear();
  // A flushed stream has ended; the next file begins a new one.
  _encoder->Setup();
}

std::wstring AudioLogWriter::ChoosePath(const AudioLogSetup& setup, const std::wstring& parentFolder,
                                        const UnpackedValue& time, std::wstring& name, uint32_t& error) {
  const std::wstring extension = GetAudioLogExtension(setup.codecType, setup.rawExtension);
  const bool flat = !setup.flatPrefix.empty();
  const std::wstring meant = flat ? parentFolder : JoinPathW(parentFolder.c_str(), MakeDateFolderName(time));
  const std::wstring stem = flat ? MakeFlatName(setup.flatPrefix, time) : MakeTimeName(time);
  name = JoinPathW(meant.c_str(), stem + extension);
  // The folders are made for every file, not once: the log folder may have been deleted since
  // the last one. An entry in their way that is not a folder is left alone, and the file waits
  // until somebody clears it.
  fs::ScopedFSUser fsUser;
  std::wstring folder = meant;
  if (const uint32_t code = fs::MakeFolders(meant); code != 0) {
    error = code;
    folder.clear();
    // A date's folder that cannot be made leaves the folder in use, while that can be used.
    if (!flat && _currentFolder != meant && fs::MakeFolders(_currentFolder) == 0) folder = _currentFolder;
  }
  if (!flat) _currentFolder = folder;
  if (folder.empty()) return {};
  std::wstring path = MakeFreeFilePath(folder, stem, extension);
  name = path.empty() ? JoinPathW(folder.c_str(), stem + extension) : path;
  return path;
}

std::unique_ptr<cmn::IFileDestination> AudioLogWriter::OpenDestination(const AudioLogSetup& setup,
                                                                       const std::wstring& path,
                                                                       uint32_t rate) {
  std::unique_ptr<cmn::IFileDestination> destination = setup.factory(path, rate);
  if (destination && destination->IsOpen()) return destination;
  _failure = destination ? destination->GetLastError() : platform::kErrorInvalidFunction;
  return nullptr;
}

void AudioLogWriter::OpenNextFile(const std::shared_ptr<const AudioLogSetup>& setup,
                                  const std::shared_ptr<const std::wstring>& parentFolder,
                                  const UnpackedValue& time, uint32_t rate) {
  // The old file's owed silence goes in while the stream it belongs to still runs.
  if (_destination && _fileSetup) PayOwedSilence(*_fileSetup);
  UseEncoder(*setup, rate);
  std::wstring name;
  uint32_t folderError = platform::kErrorPathNotFound;
  const std::wstring path = ChoosePath(*setup, *parentFolder, time, name, folderError);
  // An MP3 file needs an encoder for the rate; without one its audio is lost, and no file is
  // opened for it.
  const bool writable = !setup->encoder || _encoder;
  // The new file exists before the old one is finished.
  std::unique_ptr<cmn::IFileDestination> next;
  if (writable && !path.empty()) next = OpenDestination(*setup, path, rate);
  EndFile();
  const bool opened = next != nullptr;
  _destination = std::move(next);
  StartFile();
  _fileSetup = setup;
  _fileRate = rate;
  _filePath = opened ? path : std::wstring();
  _fileParentFolder = parentFolder;
  _fileTime = time;
  _fileName = name;
  if (opened || !writable) return;
  if (path.empty()) _failure = folderError;
  _pendingOpen = PendingOpen{setup, parentFolder, time, rate, path, foundation::CurrentClock().PerfCounter()};
}

bool AudioLogWriter::Reopen() {
  if (_destination) return true;
  if (!_pendingOpen) return false;
  PendingOpen& pending = *_pendingOpen;
  const uint64_t now = foundation::CurrentClock().PerfCounter();
  if (now - pending.lastTry < kReopenTicks) return false;
  pending.lastTry = now;
  if (pending.path.empty()) {
    uint32_t folderError = platform::kErrorPathNotFound;
    pending.path = ChoosePath(*pending.setup, *pending.parentFolder, pending.time, _fileName, folderError);
    if (pending.path.empty()) {
      _failure = folderError;
      return false;
    }
  } else {
    // Its folder may have gone since the path was chosen.
    fs::ScopedFSUser fsUser;
    if (const uint32_t code = fs::MakeFolders(GetParentFolder(pending.path)); code != 0) {
      _failure = code;
      return false;
    }
  }
  // At the same path: the file the failed open created, still empty, is taken again.
  _destination = OpenDestination(*pending.setup, pending.path, pending.rate);
  if (!_destination) return false;
  StartFile();
  _filePath = pending.path;
  _pendingOpen.reset();
  return true;
}

void AudioLogWriter::StartFile() {
  _fileBytes = 0;
  _blocksSinceCheck = 0;
  _bytesSinceCheck = 0;
  _lastPlaceCheck = foundation::CurrentClock().PerfCounter();
}

void AudioLogWriter::CheckFilePlace() {
  if (!_destination) return;
  const uint64_t now = foundation::CurrentClock().PerfCounter();
  if (now - _lastPlaceCheck < kPlaceCheckTicks) return;
  _lastPlaceCheck = now;
  const fs::FilePlace place = _destination->Locate();
  const uint64_t blocks = std::exchange(_blocksSinceCheck, 0);
  const uint64_t bytes = std::exchange(_bytesSinceCheck, 0);
  if (place == fs::FilePlace::InPlace) return;
  // The file begins again at its name's time: the time the old one covered and the silence it
  // still owed are owed by the new one.
  const uint64_t owed = _fileSetup->silence ? _fileBytes + _owedSilence : 0;
  if (place == fs::FilePlace::Deleted) {
    // What went into it since it was last seen went with it. Nothing of what it owes goes in:
    // nobody can read it any more.
    if (blocks != 0) NoteLoss(blocks, bytes, platform::kErrorFileNotFound);
    _failure = platform::kErrorFileNotFound;
    _destination.reset();
    _filePath.clear();
  } else {
    // Moved away with its folder, it keeps what it took and ends where it is now.
    _owedSilence = 0;
    EndFile();
  }
  _owedSilence = owed;
  // Opened again at once (its last try a second ago), through the choice of its path: its
  // folders are made again, and what stands at its path now is never emptied.
  _pendingOpen = PendingOpen{_fileSetup, _fileParentFolder, _fileTime, _fileRate, {}, now - kReopenTicks};
}

void AudioLogWriter::WriteBlock(const AudioLogSetup& setup, const uint8_t* data, size_t size) {
  if (!_destination && !_pendingOpen) return;
  CheckFilePlace();
  if (Reopen() && PayOwedSilence(setup) && Put(setup, data, size)) {
    ++_blocksSinceCheck;
    _bytesSinceCheck += size;
    _fileBytes += size;
    // Writing works again: the failure before is said.
    if (_unsaidBlocks != 0 || _unsaidBytes != 0) SayLosses(true);
    return;
  }
  if (setup.silence) _owedSilence += size;
  NoteLoss(1, size, _failure);
}

void AudioLogWriter::WriteGap(const AudioLogSetup& setup, uint64_t blocks, size_t blockBytes) {
  if ((!_destination && !_pendingOpen) || !setup.silence) return;
  // Silence is owed in pieces of the logger's blocks, whole frames.
  _silenceBytes = blockBytes;
  _owedSilence += blocks * blockBytes;
}

bool AudioLogWriter::PayOwedSilence(const AudioLogSetup& setup) {
  if (_owedSilence == 0 || !setup.silence || _silenceBytes == 0) return true;
  const std::vector<uint8_t>& silence = SilenceOf(*setup.silence);
  while (_owedSilence > 0) {
    const auto piece = static_cast<size_t>(std::min<uint64_t>(_owedSilence, silence.size()));
    if (!Put(setup, silence.data(), piece)) return false;
    _owedSilence -= piece;
    _fileBytes += piece;
  }
  return true;
}

bool AudioLogWriter::Put(const AudioLogSetup& setup, const uint8_t* data, size_t size) {
  if (!setup.encoder) {
    if (_destination->Write(data, size)) return true;
    _failure = _destination->GetLastError();
    return false;
  }
  if (!_encoder) return true;
  const int frames = static_cast<int>(size / setup.frameBytes);
  const auto capacity = static_cast<size_t>(_encoder->MaxOutputBytes(static_cast<uint32_t>(frames)));
  int written = 0;
  // The logged format is 32-bit float; the block's storage is aligned for it.
  const int status = _encoder->EncodeInterleaved(reinterpret_cast<const float*>(data), frames,
                                                 _frames.Room(capacity), static_cast<int>(capacity),
                                                 written);
  _streamOpen = true;
  if (status != MPEG::kStatusOk || written <= 0) return true;
  _frames.Add(size_t(written));
  // The file gets whole frames only; the rest of the last one goes with the next block.
  const size_t whole = _frames.WholeFrameBytes();
  if (whole == 0) return true;
  const bool landed = _destination->Write(_frames.Data(), whole);
  // Refused, the frames are gone all the same: what is held still begins a frame, so the next
  // write begins on one too.
  _frames.Remove(whole);
  if (landed) return true;
  // The encoder took these frames, but their MP3 frames are not in the file: the file owes them.
  _failure = _destination->GetLastError();
  return false;
}

void AudioLogWriter::NoteLoss(uint64_t blocks, uint64_t bytes, uint32_t code) {
  const uint64_t now = foundation::CurrentClock().PerfCounter();
  if (_unsaidBlocks == 0 && _unsaidBytes == 0) {
    _firstUnsaid = now;
    _unsaidReason = code;
  }
  _unsaidBlocks += blocks;
  _unsaidBytes += bytes;
  if (now - _firstUnsaid >= kLossLineTicks) SayLosses(true);
}

void AudioLogWriter::SayLosses(bool limited) {
  if (_unsaidBlocks == 0 && _unsaidBytes == 0) return;
  uint64_t refused = 0;  // the line counts the blocks itself
  if (limited && !_lossLines.Admit(refused)) return;
  if (const std::shared_ptr<IDebugLog> log = GetEnvironmentDebugLog()) {
    std::wstring reason(SystemMessageText(_unsaidReason));
    if (reason.empty()) reason = L"unknown error";
    log->Write(FormatWString(L"Audio log %ls: %llu blocks (%llu bytes) not written: %ls (error %u)",
                             _fileName.c_str(), static_cast<unsigned long long>(_unsaidBlocks),
                             static_cast<unsigned long long>(_unsaidBytes), reason.c_str(),
                             _unsaidReason),
               kLossLogLevel);
  }
  _unsaidBlocks = 0;
  _unsaidBytes = 0;
}

const std::vector<uint8_t>& AudioLogWriter::SilenceOf(uint8_t byte) {
  if (_silence.size() != _silenceBytes || (!_silence.empty() && _silence.front() != byte)) {
    _silence.assign(_silenceBytes, byte);
  }
  return _silence;
}

void AudioLogWriter::EndFile() {
  // Deleted since it was last seen at its path, the file took the audio written since with it.
  if (_destination && _blocksSinceCheck != 0 && _destination->Locate() == fs::FilePlace::Deleted) {
    NoteLoss(_blocksSinceCheck, _bytesSinceCheck, platform::kErrorFileNotFound);
  }
  SayLosses(false);
  if (_destination) {
    const uint64_t now = foundation::CurrentClock().PerfCounter();
    Unfinished file{std::move(_destination), _fileName};
    file.since = file.lastTry = now;
    file.failure = _failure;
    if (_fileSetup) {
      file.silence = _fileSetup->silence.value_or(0);
      file.bytesPerSecond = uint64_t{_fileSetup->frameBytes} * _fileRate;
      const uint64_t owed = _fileSetup->silence ? _owedSilence : 0;
      // An MP3 file's silence goes through the encoder, which has gone on to the next file.
      if (_fileSetup->encoder) {
        file.lostTail = owed;
      } else {
        file.owedSilence = owed;
      }
    }
    if (!TryFinish(file)) {
      if (_unfinished.size() >= kMostUnfinished) {
        SayUnfinished(_unfinished.front());
        _unfinished.erase(_unfinished.begin());
      }
      _unfinished.push_back(std::move(file));
    } else if (file.lostTail != 0) {
      SayUnfinished(file);
    }
  }
  _filePath.clear();
  _pendingOpen.reset();
  _owedSilence = 0;
}

bool AudioLogWriter::TryFinish(Unfinished& file) {
  if (_silenceBytes == 0) file.owedSilence = 0;
  while (file.owedSilence > 0) {
    const std::vector<uint8_t>& silence = SilenceOf(file.silence);
    const auto piece = static_cast<size_t>(std::min<uint64_t>(file.owedSilence, silence.size()));
    if (!file.destination->Write(silence.data(), piece)) {
      file.failure = file.destination->GetLastError();
      return false;
    }
    file.owedSilence -= piece;
  }
  if (file.destination->Finish()) return true;
  file.failure = file.destination->GetLastError();
  return false;
}

void AudioLogWriter::RetryUnfinished() {
  if (_unfinished.empty()) return;
  const uint64_t now = foundation::CurrentClock().PerfCounter();
  std::erase_if(_unfinished, [&](Unfinished& file) {
    if (now - file.lastTry < kFinishRetryTicks) return false;
    file.lastTry = now;
    if (TryFinish(file)) {
      if (file.lostTail != 0) SayUnfinished(file);
      return true;
    }
    if (now - file.since < kUnfinishedTicks) return false;
    SayUnfinished(file);
    return true;
  });
}

void AudioLogWriter::SayUnfinished(const Unfinished& file) {
  const std::shared_ptr<IDebugLog> log = GetEnvironmentDebugLog();
  if (!log) return;
  std::wstring lacks;
  const uint64_t held = file.destination->GetDataBytes();
  const uint64_t stated = file.destination->GetStatedDataBytes();
  if (held != stated) {
    lacks = FormatWString(L"its header is stale: it says %llu bytes of data, the file holds %llu",
                          static_cast<unsigned long long>(stated), static_cast<unsigned long long>(held));
  }
  if (const uint64_t missing = file.owedSilence + file.lostTail; missing != 0) {
    if (!lacks.empty()) lacks += L"; ";
    lacks += file.bytesPerSecond != 0
                 ? FormatWString(L"its last %llu ms are missing",
                                 static_cast<unsigned long long>(missing * 1000 / file.bytesPerSecond))
                 : FormatWString(L"its last %llu bytes are missing", static_cast<unsigned long long>(missing));
  }
  if (lacks.empty()) return;
  std::wstring reason(SystemMessageText(file.failure));
  if (reason.empty()) reason = L"unknown error";
  log->Write(FormatWString(L"Audio log %ls: left unfinished: %ls: %ls (error %u)", file.name.c_str(),
                           lacks.c_str(), reason.c_str(), file.failure),
             kLossLogLevel);
}

void AudioLogWriter::Close(uint64_t tailBlocks, size_t blockBytes) {
  if (_fileSetup) WriteGap(*_fileSetup, tailBlocks, blockBytes);
  if (_destination && _fileSetup) PayOwedSilence(*_fileSetup);
  EndStream();
  EndFile();
}

void AudioLogWriter::CreateParentFolder(const std::wstring& parentFolder) {
  fs::ScopedFSUser fsUser;
  // What fails here fails again at the first file, which says so.
  (void)fs::MakeFolders(parentFolder);
}

}  // namespace media::impl
