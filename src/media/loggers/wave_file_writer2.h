#pragma once
// A WAVE file as a file destination, so the audio logger writes WAVE log files like any other
// byte sink: bytes are written as whole frames of the opened format into a WaveFileWriterPcm,
// which finishes the file when the last owner lets it go. One thread at a time.

#include <cstdint>
#include <memory>
#include <string>

#include "media/loggers/file_destination.h"

namespace RIFF {

class WaveFileWriterPcm;

class IWaveFileWriter2 : public cmn::IFileDestination {
 public:
  // Creates the file at the stored path with the format's header. False when the file cannot
  // be created or the format not described (see IWaveFileWriter::Open).
  virtual bool Open(uint32_t sampleRate, uint32_t channels, uint32_t bitsPerSample,
                    bool isFloat) = 0;
  virtual bool WriteFrames(const void* data, uint32_t frames) = 0;
};

class WaveFileWriter2 final : public IWaveFileWriter2 {
 public:
  explicit WaveFileWriter2(std::string pathUtf8);
  ~WaveFileWriter2() override;

  bool Open(uint32_t sampleRate, uint32_t channels, uint32_t bitsPerSample,
            bool isFloat) override;
  // Writes the whole frames of `size` bytes (counted by the header's block align) and drops a
  // trailing partial frame. False before a successful Open, and when the write fails: then none
  // of the frames stays in the file (below 2^32 frames, which a log block always is).
  bool Write(const void* data, uint64_t size) override;
  bool WriteFrames(const void* data, uint32_t frames) override;
  // The header with the frames written so far, then the file flushed to disk.
  bool Flush() override;
  // The header with the frames written so far, and the file ending after them.
  bool Finish() override;
  uint64_t GetDataBytes() const override;
  uint64_t GetStatedDataBytes() const override;
  bool IsOpen() const override { return _channels != 0; }
  uint32_t GetLastError() const override;
  fs::FilePlace Locate() override;

 private:
  std::string _pathUtf8;
  std::shared_ptr<WaveFileWriterPcm> _writer;
  uint32_t _sampleRate = 0;
  uint32_t _channels = 0;
  uint32_t _bitsPerSample = 0;
  bool _isFloat = false;
};

// A new, unopened writer for the wide path; no file is touched yet.
std::unique_ptr<IWaveFileWriter2> CreateWaveFileWriter2(const std::wstring& path);

}  // namespace RIFF
