#pragma once
// Writes interleaved PCM frames into a RIFF WAVE file with the canonical 44-byte header. The
// header goes to disk when the file is opened, again with the sizes of the frames written after
// every second of audio (one positioned 44-byte write, no flush), at every Flush and Finish and
// when the writer is destroyed: a reader, or a file whose process died, finds a header at most a
// second of audio behind the data. A write that fails (a full disk, an I/O error, a short write)
// is not counted and what it left is cut off the file again, so the data after the header is
// always the frames counted. A header that cannot be written leaves the data as it is (a stale
// header is tried again; audio is never cut away to match it). Nothing is logged (GetLastError
// tells why a call failed); no lock: one thread at a time.

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/fs/file_place.h"
#include "media/files/wave_pcm_header.h"

namespace fs {
class IFile;
}

namespace RIFF {

class IWaveFileWriter {
 public:
  virtual ~IWaveFileWriter() = default;
  // Creates (or empties) the file at the UTF-8 path and writes the header for `initialFrames`
  // frames; the frames written then count from 0. False, with no file, for a path that cannot
  // be created or its header not written (the file is then left empty), and for a format a WAVE
  // header cannot describe (no channels or bits, more than 65535 channels, a frame wider than
  // 65535 bytes). A file already open is finished first.
  virtual bool Open(const std::string& pathUtf8, uint32_t sampleRate, uint32_t channels,
                    uint32_t bitsPerSample, bool isFloat, uint32_t initialFrames) = 0;
  // Writes `frames` whole frames (frames x block align bytes) from `data`; false, with nothing of
  // them counted or left in the file, when the write fails or comes back short. A second of
  // audio after the header's last update, the header is brought up to date; when that fails
  // the frames still count (they landed) and the next second tries again.
  virtual bool WriteFrames(const void* data, uint32_t frames) = 0;
  // Puts the sizes of the frames written into the header and flushes the file to disk. False
  // without a file, when either step fails, or while a failed write's bytes cannot be cut off.
  virtual bool Flush() = 0;
  virtual uint16_t GetNumChans() const = 0;
  virtual uint32_t GetSampleFreq() const = 0;
  // The header's bits: the bits asked for, rounded up to whole bytes.
  virtual uint16_t GetBitsPerSample() const = 0;
  virtual bool IsFloat() const = 0;
  // Bytes of one frame: channels x bytes per sample.
  virtual uint16_t GetBlockAlign() const = 0;

 protected:
  IWaveFileWriter() = default;
  IWaveFileWriter(const IWaveFileWriter&) = delete;
  IWaveFileWriter& operator=(const IWaveFileWriter&) = delete;
};

class WaveFileWriterPcm final : public IWaveFileWriter {
 public:
  // No file, no frames, an all-zero header image.
  WaveFileWriterPcm();
  // Finishes the header, flushes and closes the file when one is open.
  ~WaveFileWriterPcm() override;

  bool Open(const std::string& pathUtf8, uint32_t sampleRate, uint32_t channels,
            uint32_t bitsPerSample, bool isFloat, uint32_t initialFrames) override;
  bool WriteFrames(const void* data, uint32_t frames) override;
  bool Flush() override;
  // Puts the file in its finished state without flushing or closing it: what a failed write left
  // is cut off and the header states the frames written. False, keeping the reason, when the
  // disk refuses either; it may be tried again.
  bool Finish();
  uint16_t GetNumChans() const override { return _header.GetNumChans(); }
  uint32_t GetSampleFreq() const override { return _header.GetSampleFreq(); }
  uint16_t GetBitsPerSample() const override { return _header.GetBitsPerSample(); }
  bool IsFloat() const override { return _header.GetFormatTag() == kWaveFormatIeeeFloat; }
  uint16_t GetBlockAlign() const override { return _header.GetBlockAlign(); }

  uint64_t GetFramesWritten() const noexcept { return _framesWritten; }
  const WavePcmHeader& GetHeader() const noexcept { return _header; }
  // The system error code of the last call that failed (the open included); 0 when none has.
  uint32_t GetLastError() const noexcept { return _lastError; }
  // Where the open file stands against the path it was opened at; in place without a file.
  fs::FilePlace Locate() noexcept;

 private:
  // Writes the header with the sizes of the frames written at the start of the file, leaving
  // the file position alone; nothing when the header on disk already says so.
  bool UpdateHeader();
  // Frames between the header's updates while the file is written: a second of audio.
  uint64_t HeaderInterval() const noexcept;
  // Where the frames counted end: the file is cut back there after a failed write.
  uint64_t DataEnd() const noexcept;
  // Keeps the code of the file's failed call; false.
  bool FileFailed(uint32_t code);
  // Finishes the file as far as the disk lets it (a header it refuses stays stale over all the
  // data), flushes and closes it.
  void Close();

  std::unique_ptr<fs::IFile> _file;
  // 64 bits, so the count never wraps; the header saturates instead.
  uint64_t _framesWritten = 0;
  // The header image as last written to disk.
  WavePcmHeader _header;
  // The frames written at which the header is next brought up to date: a second of audio on.
  uint64_t _nextHeaderUpdate = 0;
  // A failed header write may have left part of it: the next update writes it whatever it says.
  bool _headerStale = false;
  // A failed write's bytes could not be cut off yet: done before the next write.
  bool _cutPending = false;
  uint32_t _lastError = 0;
};

}  // namespace RIFF
