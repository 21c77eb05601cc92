#include "media/loggers/wave_file_writer.h"

#include <cstring>

#include "foundation/fs/fs_instance.h"
#include "media/loggers/file_write.h"

namespace RIFF {

WaveFileWriterPcm::WaveFileWriterPcm() = default;

WaveFileWriterPcm::~WaveFileWriterPcm() { Finish(); }

void WaveFileWriterPcm::Finish() {
  if (!_file) return;
  UpdateHeader();
  _file->Flush();
  _file->Close();
  _file.reset();
}

bool WaveFileWriterPcm::Open(const std::string& pathUtf8, uint32_t sampleRate, uint32_t channels,
                             uint32_t bitsPerSample, bool isFloat, uint32_t initialFrames) {
  Finish();
  _framesWritten = 0;
  const uint32_t bytesPerSample = (bitsPerSample + 7) / 8;
  // Counting frames by a block align of 0, or by one that wrapped in its 16 bits, would divide
  // by zero or read past the caller's data.
  if (channels == 0 || channels > UINT16_MAX || bytesPerSample == 0 ||
      uint64_t{channels} * bytesPerSample > UINT16_MAX) {
    return false;
  }
  {
    fs::ScopedFSUser fsUser;
    _file = fs::GetFS().OpenFile(pathUtf8, media::kCreateAlwaysSharedRead, 0);
  }
  if (!_file) return false;

  _header = WavePcmHeader();
  _header.Init(WavePcmHeader::kSize, channels, sampleRate, bytesPerSample,
               isFloat ? kWaveFormatIeeeFloat : kWaveFormatPcm);
  _framesWritten = initialFrames;
  const bool headerWritten = UpdateHeader();
  _framesWritten = 0;
  if (headerWritten && _file->Seek(0, fs::kSeekEnd)) return true;
  // A file without its header would take samples no reader can place.
  _file->Close();
  _file.reset();
  return false;
}

bool WaveFileWriterPcm::WriteFrames(const void* data, uint32_t frames) {
  if (!_file) return false;
  if (!media::WriteWhole(*_file, data, uint64_t{frames} * _header.GetBlockAlign())) return false;
  _framesWritten += frames;
  return true;
}

bool WaveFileWriterPcm::Flush() {
  if (!_file) return false;
  const bool headerWritten = UpdateHeader();
  return _file->Flush() && headerWritten;
}

bool WaveFileWriterPcm::UpdateHeader() {
  WavePcmHeader updated = _header;
  updated.SetDataSize(_framesWritten);
  if (_header.GetDataSize() != 0 && std::memcmp(updated.Data(), _header.Data(),
                                                WavePcmHeader::kSize) == 0) {
    return true;
  }
  uint32_t done = 0;
  if (!_file->WriteAt(0, updated.Data(), WavePcmHeader::kSize, done, true) ||
      done != WavePcmHeader::kSize) {
    return false;
  }
  _header = updated;
  return true;
}

}  // namespace RIFF
