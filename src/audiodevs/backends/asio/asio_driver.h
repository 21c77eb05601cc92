#pragma once
// A loaded ASIO-style driver: the operations the host calls reach it through (asio_host.h).
// One control thread calls them; the driver calls the host back on its own thread between
// Start and Stop.

#include <cstdint>

#include "audiodevs/backends/asio/asio_types.h"

namespace asio {

class IAsioDriver {
 public:
  virtual ~IAsioDriver() = default;

  virtual AsioError Init(DriverInfo& info) = 0;
  // Stops and disposes what is still running; the driver is then released.
  virtual AsioError Exit() = 0;
  virtual AsioError Start() = 0;
  virtual AsioError Stop() = 0;
  virtual AsioError GetChannels(int32_t& inputs, int32_t& outputs) = 0;
  virtual AsioError GetLatencies(int32_t& input, int32_t& output) = 0;
  virtual AsioError GetBufferSize(int32_t& minimum, int32_t& maximum, int32_t& preferred, int32_t& granularity) = 0;
  virtual AsioError GetSampleRate(double& rate) = 0;
  virtual AsioError SetSampleRate(double rate) = 0;
  virtual AsioError GetChannelInfo(ChannelInfo& info) = 0;
  // Two halves of `bufferSize` frames for each requested channel, written into the records;
  // the callbacks are used from Start on.
  virtual AsioError CreateBuffers(BufferInfo* infos, int32_t count, int32_t bufferSize, const Callbacks& callbacks) = 0;
  virtual AsioError DisposeBuffers() = 0;
  // ASE_OK when the driver wants to hear that the host has filled its outputs.
  virtual AsioError OutputReady() = 0;
  virtual AsioError GetSamplePosition(int64_t& samplePosition, int64_t& systemTime) = 0;
};

}  // namespace asio
