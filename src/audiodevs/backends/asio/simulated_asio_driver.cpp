/*
 * Plays the part of an audio driver without hardware. CreateBuffers allocates two halves per
 * channel, and Start launches a thread that paces blocks by the performance counter. Each block
 * fills the inputs of one half, from the other half's outputs, an echo of them or a ramp, and then
 * calls the host back to fill the outputs. Most calls first consult the failure script, and a
 * scripted failure returns before any state changes. mutex_ guards the start and stop flags and
 * the waits on changed_, while StopThread joins the thread before buffers are replaced or cleared.
 */
#include "audiodevs/backends/asio/simulated_asio_driver.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "convert/element_convert.h"
#include "foundation/text/utf8.h"
#include "foundation/threads/thread_priority.h"
#include "foundation/threads/thread_starter.h"
#include "foundation/time/clock.h"
#include "foundation/time/frame_clock.h"

namespace asio {
namespace {

AsioSampleType TypeOf(const std::vector<int32_t>& types, int32_t channel) {
  if (types.empty()) return ASIOSTFloat32LSB;
  // With types {16, 18}, channel 0 gets 16, and channels 1, 2 and beyond get 18.
  return types[std::min<size_t>(static_cast<size_t>(channel), types.size() - 1)];
}

// The (bits, float) pair of the little-endian types a ramp can be written in.
bool RampFormat(AsioSampleType type, int32_t& bits, bool& isFloat) {
  // False leaves bits and isFloat untouched, so callers must test the result before using them.
  switch (type) {
    case ASIOSTInt16LSB: bits = 16; isFloat = false; return true;
    case ASIOSTInt24LSB: bits = 24; isFloat = false; return true;
    case ASIOSTInt32LSB: bits = 32; isFloat = false; return true;
    case ASIOSTFloat32LSB: bits = 32; isFloat = true; return true;
    case ASIOSTFloat64LSB: bits = 64; isFloat = true; return true;
    default: return false;
  }
}

void CopyName(char (&target)[32], const std::string& name) {
  std::memset(target, 0, sizeof target);
  // At most 31 bytes are copied over the zeroed array, so the name always ends in a zero.
  std::memcpy(target, name.data(), std::min(name.size(), sizeof target - 1));
}

}  // namespace

// The echo path is chosen once, here: a delay or a response counts only while Loopback is on.
SimulatedAsioDriver::SimulatedAsioDriver(SimulatedAsioDriverConfig config, std::shared_ptr<AsioFailureScript> script)
    : config_(std::move(config)),
      script_(std::move(script)),
      rate_(config_.SampleRate),
      echoed_(config_.Loopback && (config_.LoopbackDelay > 0 || !config_.LoopbackResponse.empty())),
      echo_(config_.LoopbackDelay, config_.LoopbackResponse) {}

// Goes straight to StopThread rather than Stop, so a scripted Stop failure cannot leave the thread
// running on a destroyed object.
SimulatedAsioDriver::~SimulatedAsioDriver() { StopThread(); }

AsioError SimulatedAsioDriver::Init(DriverInfo& info) {
  if (const AsioError failed = Scripted(AsioCall::Init)) return failed;
  info.driverVersion = 1;
  CopyName(info.name, WideToUtf8(config_.Key));
  info.errorMessage[0] = '\0';
  return ASE_OK;
}

AsioError SimulatedAsioDriver::Exit() {
  if (const AsioError failed = Scripted(AsioCall::Exit)) return failed;
  // The thread must be gone before the buffers it reads and writes are freed.
  StopThread();
  buffers_.clear();
  return ASE_OK;
}

AsioError SimulatedAsioDriver::GetChannels(int32_t& inputs, int32_t& outputs) {
  if (const AsioError failed = Scripted(AsioCall::GetChannels)) return failed;
  inputs = config_.Inputs;
  outputs = config_.Outputs;
  return ASE_OK;
}

AsioError SimulatedAsioDriver::GetLatencies(int32_t& input, int32_t& output) {
  if (const AsioError failed = Scripted(AsioCall::GetLatencies)) return failed;
  input = config_.InputLatency;
  output = config_.OutputLatency;
  return ASE_OK;
}

AsioError SimulatedAsioDriver::GetBufferSize(int32_t& minimum, int32_t& maximum, int32_t& preferred,
                                             int32_t& granularity) {
  if (const AsioError failed = Scripted(AsioCall::GetBufferSize)) return failed;
  minimum = config_.MinSize;
  maximum = config_.MaxSize;
  preferred = config_.PreferredSize;
  granularity = config_.Granularity;
  return ASE_OK;
}

AsioError SimulatedAsioDriver::GetSampleRate(double& rate) {
  if (const AsioError failed = Scripted(AsioCall::GetSampleRate)) return failed;
  rate = rate_;
  return ASE_OK;
}

AsioError SimulatedAsioDriver::SetSampleRate(double rate) {
  if (const AsioError failed = Scripted(AsioCall::SetSampleRate)) return failed;
  // A listed rate must match exactly as a double; without a list, zero, negative values and NaN
  // all fail the comparison.
  const bool listed = config_.Rates.empty() ? rate > 0.0
                                            : std::find(config_.Rates.begin(), config_.Rates.end(), rate) !=
                                                  config_.Rates.end();
  if (!listed) return ASE_NoClock;
  // A run already under way keeps the pace it started with, since Run builds its clock once.
  rate_ = rate;
  return ASE_OK;
}

AsioSampleType SimulatedAsioDriver::GetSampleType(bool input, int32_t channel) const noexcept {
  return TypeOf(input ? config_.InputTypes : config_.OutputTypes, channel);
}

AsioError SimulatedAsioDriver::GetChannelInfo(ChannelInfo& info) {
  if (const AsioError failed = Scripted(AsioCall::GetChannelInfo)) return failed;
  const bool input = info.isInput != 0;
  if (info.channel < 0 || info.channel >= (input ? config_.Inputs : config_.Outputs)) return ASE_InvalidParameter;
  info.type = GetSampleType(input, info.channel);
  info.channelGroup = 0;
  // A channel is active when the current buffer set includes it, so this changes with
  // CreateBuffers and DisposeBuffers.
  info.isActive = std::any_of(buffers_.begin(), buffers_.end(), [&](const ChannelBuffer& buffer) {
    return buffer.input == input && buffer.channel == info.channel;
  });
  // Names count from 1: input channel 0 is "Input 1".
  CopyName(info.name, (input ? "Input " : "Output ") + std::to_string(info.channel + 1));
  return ASE_OK;
}

AsioError SimulatedAsioDriver::CreateBuffers(BufferInfo* infos, int32_t count, int32_t bufferSize,
                                             const Callbacks& callbacks) {
  if (const AsioError failed = Scripted(AsioCall::CreateBuffers)) return failed;
  // The last test still matters when the configured minimum is zero or negative.
  if (bufferSize < config_.MinSize || bufferSize > config_.MaxSize || bufferSize <= 0) return ASE_InvalidMode;
  if (config_.LoopbackDelay > kMaxLoopbackDelayFrames) return ASE_InvalidMode;
  // The new set is built aside, so a bad channel further down the list returns with the old
  // buffers intact and the thread still running.
  std::vector<ChannelBuffer> buffers(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const bool input = infos[i].isInput != 0;
    const int32_t channel = infos[i].channelNum;
    if (channel < 0 || channel >= (input ? config_.Inputs : config_.Outputs)) return ASE_InvalidParameter;
    ChannelBuffer& buffer = buffers[static_cast<size_t>(i)];
    buffer.input = input;
    buffer.channel = channel;
    buffer.type = GetSampleType(input, channel);
    // Size of one half: 256 frames of ASIOSTInt24LSB take 256 x 3 = 768 bytes.
    const size_t bytes = static_cast<size_t>(bufferSize) * SampleTypeBytes(buffer.type);
    const uint8_t fill = input ? 0 : static_cast<uint8_t>(config_.OutputFill);
    for (std::vector<uint8_t>& half : buffer.halves) half.assign(bytes, fill);
  }
  // Everything is validated by now; the thread has to stop before its buffers are swapped, and the
  // host must call Start again afterwards.
  StopThread();
  buffers_ = std::move(buffers);
  // The host keeps these raw pointers, which hold until the buffers are created anew, disposed of
  // or dropped by Exit.
  for (int32_t i = 0; i < count; ++i) {
    infos[i].buffers[0] = buffers_[static_cast<size_t>(i)].halves[0].data();
    infos[i].buffers[1] = buffers_[static_cast<size_t>(i)].halves[1].data();
  }
  blockSize_ = bufferSize;
  callbacks_ = callbacks;
  if (echoed_) {
    // The echo keeps a history for each output in use; an input whose number is not among them
    // hears silence.
    std::vector<int32_t> outputs;
    for (const ChannelBuffer& buffer : buffers_) {
      if (!buffer.input) outputs.push_back(buffer.channel);
    }
    echo_.Prepare(outputs, static_cast<size_t>(bufferSize));
    echoBlock_.assign(static_cast<size_t>(bufferSize), 0.0f);
  }
  return ASE_OK;
}

AsioError SimulatedAsioDriver::DisposeBuffers() {
  if (const AsioError failed = Scripted(AsioCall::DisposeBuffers)) return failed;
  StopThread();
  buffers_.clear();
  blockSize_ = 0;
  return ASE_OK;
}

AsioError SimulatedAsioDriver::OutputReady() {
  if (const AsioError failed = Scripted(AsioCall::OutputReady)) return failed;
  // The script has already counted this call, even though the driver then says it does not want
  // it.
  if (!config_.OutputReady) return ASE_NotPresent;
  outputReadyCalls_.fetch_add(1);
  return ASE_OK;
}

AsioError SimulatedAsioDriver::GetSamplePosition(int64_t& samplePosition, int64_t& systemTime) {
  // The position moves once a block, to the first frame of the latest one, while the time is read
  // at the moment of the call.
  samplePosition = samplePosition_.load();
  systemTime = static_cast<int64_t>(foundation::CurrentClock().PerfCounter());
  return ASE_OK;
}

AsioError SimulatedAsioDriver::Start() {
  if (const AsioError failed = Scripted(AsioCall::Start)) return failed;
  if (buffers_.empty() || blockSize_ <= 0) return ASE_InvalidMode;
  std::lock_guard<std::mutex> lock(mutex_);
  // A second Start succeeds without launching another thread.
  if (started_) return ASE_OK;
  // Settled once per run: the host must supply both callbacks and answer exactly 1, or blocks go
  // through bufferSwitch.
  timeInfo_ = callbacks_.asioMessage != nullptr && callbacks_.bufferSwitchTimeInfo != nullptr &&
              callbacks_.asioMessage(kAsioSupportsTimeInfo, 0, nullptr, nullptr) == 1;
  // The flags are set before the thread exists, and Run cannot pass its first lock until Start
  // lets go of mutex_.
  started_ = true;
  stopping_ = false;
  thread_ = os::StartThread("AsioSimDriver", os::kPriorityTimeCritical, [this] { Run(); });
  return ASE_OK;
}

AsioError SimulatedAsioDriver::Stop() {
  if (const AsioError failed = Scripted(AsioCall::Stop)) return failed;
  StopThread();
  return ASE_OK;
}

void SimulatedAsioDriver::StopThread() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Makes repeated stops harmless, which Exit, DisposeBuffers and the destructor rely on.
    if (!started_) return;
    stopping_ = true;
    changed_.notify_all();
  }
  // Joined without the lock, because Run has to take mutex_ again to see stopping_ and Block takes
  // it to count its block.
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  started_ = false;
}

bool SimulatedAsioDriver::WaitForBlocks(uint64_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // The count runs on across Start and Stop, so a caller waiting for new blocks adds to the number
  // already done.
  return changed_.wait_for(lock, timeout, [&] { return blocks_.load() >= count; });
}

uint8_t* SimulatedAsioDriver::GetBuffer(bool input, int32_t channel, int half) noexcept {
  for (ChannelBuffer& buffer : buffers_) {
    // The mask maps any number to a half, so 2 means half 0 and 3 means half 1.
    if (buffer.input == input && buffer.channel == channel) return buffer.halves[half & 1].data();
  }
  return nullptr;
}

// Works in two passes sharing echoBlock_ as 32-bit float scratch: all outputs enter the echo's
// history first, then each input is computed from it. Call it once per block, as every Played call
// shifts that output's history by a whole block.
void SimulatedAsioDriver::FillEchoes(int half) {
  const uint64_t frames = static_cast<uint64_t>(blockSize_);
  int32_t bits = 0;
  bool isFloat = false;
  for (ChannelBuffer& buffer : buffers_) {
    if (buffer.input) continue;
    if (RampFormat(buffer.type, bits, isFloat)) {
      convert::ConvertSamples(echoBlock_.data(), 32, true, buffer.halves[half ^ 1].data(), bits, isFloat, frames, 1);
    } else {
      // Silence is still handed to Played, so this output's history advances in step with the
      // others.
      std::fill(echoBlock_.begin(), echoBlock_.end(), 0.0f);
    }
    echo_.Played(buffer.channel, echoBlock_.data());
  }
  for (ChannelBuffer& buffer : buffers_) {
    if (!buffer.input) continue;
    if (!RampFormat(buffer.type, bits, isFloat)) {
      std::fill(buffer.halves[half].begin(), buffer.halves[half].end(), uint8_t{0});
      continue;
    }
    echo_.Heard(buffer.channel, echoBlock_.data());
    convert::ConvertSamples(buffer.halves[half].data(), bits, isFloat, echoBlock_.data(), 32, true, frames, 1);
  }
}

void SimulatedAsioDriver::FillInputs(int half, uint64_t frame) {
  if (echoed_) {
    FillEchoes(half);
    return;
  }
  const size_t frames = static_cast<size_t>(blockSize_);
  for (ChannelBuffer& buffer : buffers_) {
    if (!buffer.input) continue;
    std::vector<uint8_t>& target = buffer.halves[half];
    // The plain loop-back copies raw bytes from the half the host filled during the previous
    // block.
    if (config_.Loopback) {
      // What the output of the same number played in the block before, when it has the width.
      const uint8_t* played = GetBuffer(false, buffer.channel, half ^ 1);
      // Widths are compared, not types, so a 32-bit integer input receives a float output's bits
      // unconverted. Equal widths also make both halves the same size, which keeps the copy within
      // bounds.
      if (played != nullptr && SampleTypeBytes(GetSampleType(false, buffer.channel)) == SampleTypeBytes(buffer.type)) {
        std::memcpy(target.data(), played, target.size());
      } else {
        std::fill(target.begin(), target.end(), uint8_t{0});
      }
      continue;
    }
    int32_t bits = 0;
    bool isFloat = false;
    if (!RampFormat(buffer.type, bits, isFloat)) {
      std::fill(target.begin(), target.end(), uint8_t{0x5A});
      continue;
    }
    for (size_t i = 0; i < frames; ++i) {
      // Frame 100 of channel 1 gives 100 x 64 + 1 = 6401, or about 0.195. The ramp wraps every 512
      // frames, as 512 x 64 = 32768.
      const uint64_t code = ((frame + i) * 64 + static_cast<uint64_t>(buffer.channel)) % 32768;
      const float value = static_cast<float>(code) / 32768.0f;
      // Converts one sample at a time, stepping the target by the sample's width in bytes.
      convert::ConvertSamples(target.data() + i * (static_cast<size_t>(bits) / 8), bits, isFloat, &value, 32, true, 1, 1);
    }
  }
}

void SimulatedAsioDriver::Block() {
  // The block number fixes both half and position: with 256-frame blocks, block 3 uses half 1 and
  // starts at frame 768.
  const uint64_t block = blocks_.load();
  const int half = static_cast<int>(block & 1);
  const uint64_t frame = block * static_cast<uint64_t>(blockSize_);
  FillInputs(half, frame);
  // Stored before the callback, so a host that asks for the position from inside it gets this
  // block's.
  samplePosition_.store(static_cast<int64_t>(frame));
  if (timeInfo_) {
    // The record lives on this stack frame, so the host may use it only during the call; the
    // pointer it returns is ignored.
    AsioTime time;
    time.samplePosition = static_cast<int64_t>(frame);
    time.systemTime = static_cast<int64_t>(foundation::CurrentClock().PerfCounter());
    time.sampleRate = rate_;
    callbacks_.bufferSwitchTimeInfo(&time, half, 1);
  } else if (callbacks_.bufferSwitch != nullptr) {
    callbacks_.bufferSwitch(half, 1);
  }
  {
    // Counted after the callback, so WaitForBlocks sees finished blocks; storing under the lock
    // keeps a waiter from missing the change between its test and its sleep.
    std::lock_guard<std::mutex> lock(mutex_);
    blocks_.store(block + 1);
  }
  changed_.notify_all();
}

void SimulatedAsioDriver::RunBlock() {
  // Runs one block on the calling thread without waiting for the clock; Block expects one caller
  // at a time.
  if (!buffers_.empty()) Block();
}

void SimulatedAsioDriver::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The clock takes a whole number of hertz, so any fraction of rate_ is dropped for pacing.
  const foundation::FrameClock clock(foundation::CurrentClock().PerfCounter(), static_cast<uint32_t>(rate_), 0);
  // Block n of this run ends when the clock has passed n block lengths since the start.
  for (uint64_t n = 1; !stopping_;) {
    // Measured from the start of the run rather than from the last block, so delays do not add up:
    // at 48000 Hz with 480-frame blocks, block 3 is due at 30 ms. After a late block, overdue ones
    // follow without waiting.
    const uint64_t deadline = clock.TicksOfFrame(n * static_cast<uint64_t>(blockSize_));
    if (foundation::CurrentClock().PerfCounter() < deadline) {
      // StopThread signals changed_ too, so a stop need not wait out the block; each wake-up tests
      // stopping_ and the time again.
      foundation::CurrentClock().WaitStep(lock, changed_, deadline);
      continue;
    }
    // Block locks mutex_ itself and runs the host's callback, so the lock is released around it.
    lock.unlock();
    Block();
    lock.lock();
    ++n;
  }
}

}  // namespace asio
