#pragma once
// A simulated ASIO-style driver: the channels, sample types, rates and buffer limits of its
// configuration, and its own callback thread that, from Start, calls the host once per block
// at the driver rate on the injectable clock, alternating the two buffer halves. Before each
// call it fills the input half: with what the outputs of the same numbers played in the block
// before (loopback, through the configured echo when one is given) or with a ramp. Every call
// first asks the configuration's failure script.
// Control calls come from one thread; the host's callbacks run on the driver's thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audiodevs/backends/asio/asio_driver.h"
#include "audiodevs/backends/asio/asio_driver_config.h"
#include "audiodevs/backends/asio/loopback_echo.h"

namespace asio {

class SimulatedAsioDriver final : public IAsioDriver {
 public:
  SimulatedAsioDriver(SimulatedAsioDriverConfig config, std::shared_ptr<AsioFailureScript> script);
  // Stops the callback thread.
  ~SimulatedAsioDriver() override;

  AsioError Init(DriverInfo& info) override;
  AsioError Exit() override;
  AsioError Start() override;
  AsioError Stop() override;
  AsioError GetChannels(int32_t& inputs, int32_t& outputs) override;
  AsioError GetLatencies(int32_t& input, int32_t& output) override;
  AsioError GetBufferSize(int32_t& minimum, int32_t& maximum, int32_t& preferred, int32_t& granularity) override;
  AsioError GetSampleRate(double& rate) override;
  AsioError SetSampleRate(double rate) override;
  AsioError GetChannelInfo(ChannelInfo& info) override;
  AsioError CreateBuffers(BufferInfo* infos, int32_t count, int32_t bufferSize, const Callbacks& callbacks) override;
  AsioError DisposeBuffers() override;
  AsioError OutputReady() override;
  AsioError GetSamplePosition(int64_t& samplePosition, int64_t& systemTime) override;

  // For tests and benchmarks.
  // Blocks the host has been called for.
  uint64_t GetBlockCount() const noexcept { return blocks_.load(); }
  // Waits (real time) until `count` blocks have been called; false at the timeout.
  bool WaitForBlocks(uint64_t count, std::chrono::milliseconds timeout) const;
  // Runs one block on the calling thread, as the callback thread would (buffers created, not
  // started).
  void RunBlock();
  // Calls of ASIOOutputReady so far.
  uint64_t GetOutputReadyCount() const noexcept { return outputReadyCalls_.load(); }
  // Half `half` of the created buffer of a channel (block size x sample bytes); null when the
  // channel has none.
  uint8_t* GetBuffer(bool input, int32_t channel, int half) noexcept;
  AsioSampleType GetSampleType(bool input, int32_t channel) const noexcept;

 private:
  struct ChannelBuffer {
    bool input = false;
    int32_t channel = 0;
    AsioSampleType type = 0;
    std::vector<uint8_t> halves[2];
  };

  AsioError Scripted(AsioCall call) { return script_->Next(call); }
  void Run();
  void StopThread();
  // Fills the input halves `half` for the block that starts at `frame`.
  void FillInputs(int half, uint64_t frame);
  // Fills the input halves `half` with what the echo brings of the outputs' other halves.
  void FillEchoes(int half);
  // Fills the inputs and calls the host for the next block.
  void Block();

  const SimulatedAsioDriverConfig config_;
  const std::shared_ptr<AsioFailureScript> script_;
  double rate_;
  int32_t blockSize_ = 0;
  Callbacks callbacks_{};
  bool timeInfo_ = false;  // the host takes bufferSwitchTimeInfo
  std::vector<ChannelBuffer> buffers_;
  const bool echoed_;  // the loop-back goes through `echo_`
  LoopbackEcho echo_;
  std::vector<float> echoBlock_;  // one channel's block on its way through the echo
  std::atomic<int64_t> samplePosition_{0};
  std::atomic<uint64_t> outputReadyCalls_{0};

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;  // stop requests and block counts
  std::atomic<uint64_t> blocks_{0};
  bool started_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace asio
