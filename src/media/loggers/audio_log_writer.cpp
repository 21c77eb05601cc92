#include "media/loggers/audio_log_writer.h"

#include <algorithm>
#include <stdexcept>

#include "foundation/fs/fs_instance.h"
#include "foundation/text/paths.h"
#include "media/codecs/mpeg/mpeg_encoder.h"
#include "media/loggers/audio_log_names.h"
#include "media/loggers/audio_log_retention.h"

namespace media::impl {
namespace {

bool FolderExists(fs::IFS& layer, const std::wstring& path) {
  const uint32_t attributes = layer.GetFileAttributes(path);
  return attributes != fs::kInvalidFileAttributes &&
         (attributes & fs::kFileAttributeDirectory) != 0;
}

}  // namespace

void AudioLogBlock::Run() {
  if (opensFile) _writer.OpenNextFile(*setup, *parentFolder, time, sampleRate);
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
  if (_destination && status == MPEG::kStatusOk && written > 0) {
    _destination->Write(_encoded.data(), uint64_t(written));
  }
  // A flushed stream has ended; the next file begins a new one.
  _encoder->Setup();
}

void AudioLogWriter::OpenNextFile(const AudioLogSetup& setup, const std::wstring& parentFolder,
                                  const UnpackedValue& time, uint32_t rate) {
  UseEncoder(setup, rate);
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
      if (FolderExists(layer, dated) || layer.CreateDirectory(dated)) _currentFolder = dated;
    }
    folder = _currentFolder;
    stem = MakeTimeName(time);
  }
  // The new file exists before the old one is finished.
  std::unique_ptr<cmn::IFileDestination> next;
  std::wstring path;
  if (!folder.empty()) path = MakeFreeFilePath(folder, stem, extension);
  // An MP3 file needs an encoder for the rate; without one its audio is lost, as that of a file
  // that cannot be opened.
  const bool writable = !setup.encoder || _encoder;
  if (!path.empty() && writable) next = setup.factory(path, rate);
  _destination = std::move(next);
  _filePath = _destination ? path : std::wstring();
}

void AudioLogWriter::WriteBlock(const AudioLogSetup& setup, const uint8_t* data, size_t size) {
  if (!_destination) return;
  if (!setup.encoder) {
    _destination->Write(data, size);
    return;
  }
  if (!_encoder) return;
  const int frames = static_cast<int>(size / setup.frameBytes);
  _encoded.resize(static_cast<size_t>(_encoder->MaxOutputBytes(static_cast<uint32_t>(frames))));
  int written = 0;
  // The logged format is 32-bit float; the block's storage is aligned for it.
  const int status = _encoder->EncodeInterleaved(reinterpret_cast<const float*>(data), frames,
                                                 _encoded.data(), static_cast<int>(_encoded.size()),
                                                 written);
  _streamOpen = true;
  if (status == MPEG::kStatusOk && written > 0) _destination->Write(_encoded.data(), uint64_t(written));
}

void AudioLogWriter::WriteGap(const AudioLogSetup& setup, uint64_t blocks, size_t blockBytes) {
  if (!_destination || blocks == 0 || !setup.silence) return;
  _silence.assign(blockBytes, *setup.silence);
  for (uint64_t i = 0; i < blocks; ++i) WriteBlock(setup, _silence.data(), _silence.size());
}

void AudioLogWriter::Close() {
  EndStream();
  _destination.reset();
  _filePath.clear();
}

void AudioLogWriter::CreateParentFolder(const std::wstring& parentFolder) {
  fs::ScopedFSUser fsUser;
  fs::GetFS().CreateDirectory(parentFolder);
}

}  // namespace media::impl
