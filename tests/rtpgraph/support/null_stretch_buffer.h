#pragma once
// Stretch buffers that hold no audio, for tests that need only a part of one: the null buffer
// refuses every transfer and is empty; the fixed-size one reports a fill level the test sets
// (enough for the statistics, which ask the buffer they watch for its size). A test overrides
// what else it needs.

#include <atomic>
#include <cstdint>

#include "rtpgraph/stretch_buffer/sync_stretch_buffer.h"

class NullStretchBuffer : public Media::ISyncStretchBuffer {
 public:
  bool Push(const media::AudioBufferPtr&) override { return false; }
  bool Push(const Media::StretchBufferWriter&, uint64_t&) override { return false; }
  bool Push(const float*, uint64_t&) override { return false; }
  bool Pull(float*, uint64_t&) override { return false; }
  bool Pull(const media::AudioBufferPtr&) override { return false; }
  uint64_t GetSize() override { return 0; }
  void SetMessageHandler(MessageHandler) override {}
  void SetErrorHandler(MessageHandler) override {}
  double GetRatio() override { return 1.0; }
  void SetRatio(double) override {}
  void OnSyncError() override {}
  bool DumpStatistics(std::wostream&) override { return false; }
};

class FixedSizeStretchBuffer final : public NullStretchBuffer {
 public:
  uint64_t GetSize() override { return frames.load(); }

  std::atomic<uint64_t> frames{0};
};
