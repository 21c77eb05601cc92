/*
 * Adapts a stream of bytes to a writer that counts frames. Open comes first: it sets the format
 * fields Write checks, and a failed Open zeroes them, so Write then refuses. Write turns bytes
 * into frames by the writer's block align; the other calls go to that writer, which holds the
 * file, the frame count and the last error.
 */
#include "media/loggers/wave_file_writer2.h"

#include <algorithm>

#include "foundation/text/utf8.h"
#include "media/loggers/wave_file_writer.h"

namespace RIFF {

WaveFileWriter2::WaveFileWriter2(std::string pathUtf8)
    : _pathUtf8(std::move(pathUtf8)), _writer(std::make_shared<WaveFileWriterPcm>()) {}

WaveFileWriter2::~WaveFileWriter2() = default;

bool WaveFileWriter2::Open(uint32_t sampleRate, uint32_t channels, uint32_t bitsPerSample,
                           bool isFloat) {
  if (!_writer->Open(_pathUtf8, sampleRate, channels, bitsPerSample, isFloat, 0)) {
    _sampleRate = _channels = _bitsPerSample = 0;
    _isFloat = false;
    return false;
  }
  _sampleRate = sampleRate;
  _channels = channels;
  _bitsPerSample = bitsPerSample;
  _isFloat = isFloat;
  return true;
}

bool WaveFileWriter2::Write(const void* data, uint64_t size) {
  if (_channels == 0 || _bitsPerSample == 0) return false;
  // The header's block align counts whole bytes per sample, so 12-bit samples take 2 bytes.
  const uint16_t blockAlign = _writer->GetBlockAlign();
  // Rounds down: 1000 bytes at a block align of 12 give 83 frames, and the last 4 bytes are
  // dropped.
  uint64_t frames = size / blockAlign;
  const auto* bytes = static_cast<const uint8_t*>(data);
  // Runs once even for 0 frames, so a block shorter than a frame still makes the writer retry a
  // pending cut.
  do {
    const auto piece = static_cast<uint32_t>(std::min<uint64_t>(frames, UINT32_MAX));
    if (!WriteFrames(bytes, piece)) return false;
    bytes += uint64_t{piece} * blockAlign;
    frames -= piece;
  } while (frames > 0);
  return true;
}

bool WaveFileWriter2::WriteFrames(const void* data, uint32_t frames) {
  return _writer->WriteFrames(data, frames);
}

bool WaveFileWriter2::Flush() { return _writer->Flush(); }

bool WaveFileWriter2::Finish() { return _writer->Finish(); }

uint64_t WaveFileWriter2::GetDataBytes() const {
  return _writer->GetFramesWritten() * _writer->GetBlockAlign();
}

// Taken from the header last written to disk, so it trails GetDataBytes between header updates.
uint64_t WaveFileWriter2::GetStatedDataBytes() const { return _writer->GetHeader().GetDataSize(); }

uint32_t WaveFileWriter2::GetLastError() const { return _writer->GetLastError(); }

fs::FilePlace WaveFileWriter2::Locate() { return _writer->Locate(); }

std::unique_ptr<IWaveFileWriter2> CreateWaveFileWriter2(const std::wstring& path) {
  return std::make_unique<WaveFileWriter2>(WideToUtf8(path));
}

}  // namespace RIFF
