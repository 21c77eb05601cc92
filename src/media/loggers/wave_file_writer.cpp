#include "media/loggers/wave_file_writer.h"

#include <algorithm>
#include <cstring>

#include "foundation/fs/fs_instance.h"
#include "media/loggers/file_write.h"
#include "platform/win32_error.h"

namespace RIFF {

WaveFileWriterPcm::WaveFileWriterPcm() = default;

WaveFileWriterPcm::~WaveFileWriterPcm() { Close(); }

void WaveFileWriterPcm::Close() {
  if (!_file) return;
  // A header that cannot be written now keeps the sizes it had: the audio after it stays, for a
  // reader that takes the data to the file's end and for a later repair.
  Finish();
  _file->Flush();
  _file->Close();
  _file.reset();
}

bool WaveFileWriterPcm::Finish() {
  if (!_file) return FileFailed(platform::kErrorInvalidHandle);
  // What a failed write left goes, so the file ends where the header says.
  if (_cutPending) {
    if (media::CutBack(*_file, DataEnd())) {
      _cutPending = false;
    } else {
      FileFailed(media::WriteFailureCode(*_file));
    }
  }
  return UpdateHeader() && !_cutPending;
}

bool WaveFileWriterPcm::Open(const std::string& pathUtf8, uint32_t sampleRate, uint32_t channels,
                             uint32_t bitsPerSample, bool isFloat, uint32_t initialFrames) {
  Close();
  _framesWritten = 0;
  _headerStale = false;
  _cutPending = false;
  const uint32_t bytesPerSample = (bitsPerSample + 7) / 8;
  // Counting frames by a block align of 0, or by one that wrapped in its 16 bits, would divide
  // by zero or read past the caller's data.
  if (channels == 0 || channels > UINT16_MAX || bytesPerSample == 0 ||
      uint64_t{channels} * bytesPerSample > UINT16_MAX) {
    _lastError = platform::kErrorInvalidParameter;
    return false;
  }
  {
    fs::ScopedFSUser fsUser;
    fs::IFS& layer = fs::GetFS();
    _file = layer.OpenFile(pathUtf8, media::kCreateAlwaysSharedRead, 0);
    if (!_file) _lastError = layer.GetLastError();
  }
  if (!_file) return false;

  _header = WavePcmHeader();
  _header.Init(WavePcmHeader::kSize, channels, sampleRate, bytesPerSample,
               isFloat ? kWaveFormatIeeeFloat : kWaveFormatPcm);
  _framesWritten = initialFrames;
  const bool headerWritten = UpdateHeader();
  _framesWritten = 0;
  _nextHeaderUpdate = HeaderInterval();
  if (headerWritten) {
    if (_file->Seek(0, fs::kSeekEnd)) return true;
    FileFailed(_file->GetLastError());
  }
  // A file without its header would take samples no reader can place; what a failing disk took
  // of the header goes too, so the file is empty rather than unreadable.
  media::CutBack(*_file, 0);
  _file->Close();
  _file.reset();
  return false;
}

bool WaveFileWriterPcm::WriteFrames(const void* data, uint32_t frames) {
  if (!_file) return FileFailed(platform::kErrorInvalidHandle);
  const uint64_t end = DataEnd();
  if (_cutPending) {
    if (!media::CutBack(*_file, end)) return FileFailed(media::WriteFailureCode(*_file));
    _cutPending = false;
  }
  if (media::WriteWhole(*_file, data, uint64_t{frames} * _header.GetBlockAlign())) {
    _framesWritten += frames;
    if (_framesWritten >= _nextHeaderUpdate) {
      // A positioned write that leaves the file position alone; a refused one is tried again a
      // second on, and meanwhile the frames are in the file all the same.
      _nextHeaderUpdate = _framesWritten + HeaderInterval();
      UpdateHeader();
    }
    return true;
  }
  // What landed of the frames is not counted, so it goes: the header describes every byte.
  FileFailed(media::WriteFailureCode(*_file));
  _cutPending = !media::CutBack(*_file, end);
  return false;
}

bool WaveFileWriterPcm::Flush() {
  if (!_file) return FileFailed(platform::kErrorInvalidHandle);
  const bool finished = Finish();
  if (!_file->Flush()) return FileFailed(_file->GetLastError());
  return finished;
}

fs::FilePlace WaveFileWriterPcm::Locate() noexcept {
  return _file ? _file->Locate() : fs::FilePlace::InPlace;
}

bool WaveFileWriterPcm::UpdateHeader() {
  WavePcmHeader updated = _header;
  updated.SetDataSize(_framesWritten);
  if (!_headerStale && _header.GetDataSize() != 0 &&
      std::memcmp(updated.Data(), _header.Data(), WavePcmHeader::kSize) == 0) {
    return true;
  }
  uint32_t done = 0;
  if (!_file->WriteAt(0, updated.Data(), WavePcmHeader::kSize, done, true) ||
      done != WavePcmHeader::kSize) {
    _headerStale = _headerStale || done != 0;
    return FileFailed(media::WriteFailureCode(*_file));
  }
  _header = updated;
  _headerStale = false;
  return true;
}

uint64_t WaveFileWriterPcm::HeaderInterval() const noexcept {
  return std::max<uint64_t>(1, _header.GetSampleFreq());
}

uint64_t WaveFileWriterPcm::DataEnd() const noexcept {
  return WavePcmHeader::kSize + _framesWritten * _header.GetBlockAlign();
}

bool WaveFileWriterPcm::FileFailed(uint32_t code) {
  _lastError = code;
  return false;
}

}  // namespace RIFF
