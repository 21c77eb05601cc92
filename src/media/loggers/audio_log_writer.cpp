#include "media/loggers/audio_log_writer.h"

#include <algorithm>
#include <stdexcept>

#include "foundation/debug_log/debug_log_access.h"
#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/errors/system_error.h"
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
// Losses that go on are said once a minute.
constexpr uint64_t kLossLineTicks = 60 * foundation::kTicksPerSecond;
constexpr int kLossLogLevel = 0;

bool FolderExists(fs::IFS& layer, const std::wstring& path) {
  const uint32_t attributes = layer.GetFileAttributes(path);
  return attributes != fs::kInvalidFileAttributes &&
         (attributes & fs::kFileAttributeDirectory) != 0;
}

}  // namespace

void AudioLogBlock::Run() {
  if (opensFile) _writer.OpenNextFile(setup, parentFolder, time, sampleRate);
  _writer.WriteGap(*setup, gapBlocks, bytes.size());
  _writer.WriteBlock(*setup, bytes.data(), static_cast<size_t>(std::min<uint64_t>(fill, bytes.size())));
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
  _encoded.resize(static_cast<size_t>(_encoder->MaxOutputBytes(0)));
  int written = 0;
  const int status = _encoder->Flush(_encoded.data(), static_cast<int>(_encoded.size()), written);
  if (_destination && status == MPEG::kStatusOk && written > 0 &&
      !_destination->Write(_encoded.data(), uint64_t(written))) {
    // The file's last frames: nothing follows them to keep in place.
    NoteLoss(0, uint64_t(written), _destination->GetLastError());
  }
  // A flushed stream has ended; the next file begins a new one.
  _encoder->Setup();
}

std::wstring AudioLogWriter::ChoosePath(const AudioLogSetup& setup, const std::wstring& parentFolder,
                                        const UnpackedValue& time, std::wstring& name, uint32_t& error) {
  const std::wstring extension = GetAudioLogExtension(setup.codecType, setup.rawExtension);
  std::wstring folder;
  std::wstring stem;
  if (!setup.flatPrefix.empty()) {
    folder = parentFolder;
    stem = MakeFlatName(setup.flatPrefix, time);
  } else {
    const std::wstring dated = JoinPathW(parentFolder.c_str(), MakeDateFolderName(time));
    if (dated != _currentFolder) {
      fs::ScopedFSUser fsUser;
      fs::IFS& layer = fs::GetFS();
      if (FolderExists(layer, dated) || layer.CreateDirectory(dated)) {
        _currentFolder = dated;
      } else {
        error = layer.GetLastError();
      }
    }
    folder = _currentFolder;
    stem = MakeTimeName(time);
    name = JoinPathW(dated.c_str(), stem + extension);
  }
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
  _filePath = opened ? path : std::wstring();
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
  }
  // At the same path: the file the failed open created, still empty, is taken again.
  _destination = OpenDestination(*pending.setup, pending.path, pending.rate);
  if (!_destination) return false;
  _filePath = pending.path;
  _pendingOpen.reset();
  return true;
}

void AudioLogWriter::WriteBlock(const AudioLogSetup& setup, const uint8_t* data, size_t size) {
  if (!_destination && !_pendingOpen) return;
  if (Reopen() && PayOwedSilence(setup) && Put(setup, data, size)) {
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
  if (_silence.size() != _silenceBytes || _silence.front() != *setup.silence) {
    _silence.assign(_silenceBytes, *setup.silence);
  }
  while (_owedSilence > 0) {
    const auto piece = static_cast<size_t>(std::min<uint64_t>(_owedSilence, _silence.size()));
    if (!Put(setup, _silence.data(), piece)) return false;
    _owedSilence -= piece;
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
  _encoded.resize(static_cast<size_t>(_encoder->MaxOutputBytes(static_cast<uint32_t>(frames))));
  int written = 0;
  // The logged format is 32-bit float; the block's storage is aligned for it.
  const int status = _encoder->EncodeInterleaved(reinterpret_cast<const float*>(data), frames,
                                                 _encoded.data(), static_cast<int>(_encoded.size()),
                                                 written);
  _streamOpen = true;
  if (status != MPEG::kStatusOk || written <= 0) return true;
  if (_destination->Write(_encoded.data(), uint64_t(written))) return true;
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

void AudioLogWriter::EndFile() {
  SayLosses(false);
  _destination.reset();
  _filePath.clear();
  _pendingOpen.reset();
  _owedSilence = 0;
}

void AudioLogWriter::Close() {
  EndStream();
  EndFile();
}

void AudioLogWriter::CreateParentFolder(const std::wstring& parentFolder) {
  fs::ScopedFSUser fsUser;
  fs::GetFS().CreateDirectory(parentFolder);
}

}  // namespace media::impl
