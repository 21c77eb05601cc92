#pragma once
// The host calls of the loaded driver. Each returns the driver's result, or ASE_NotPresent
// (-1000) when no driver is loaded (see asio_driver_list.h for loading). One control thread
// calls them, except ASIOOutputReady and ASIOGetSamplePosition, which the host calls from the
// driver's callback.

#include <cstdint>

#include "audiodevs/backends/asio/asio_types.h"

namespace asio {

AsioError ASIOInit(DriverInfo* info);
AsioError ASIOExit();
AsioError ASIOStart();
AsioError ASIOStop();
AsioError ASIOGetChannels(int32_t* inputs, int32_t* outputs);
AsioError ASIOGetLatencies(int32_t* input, int32_t* output);
AsioError ASIOGetBufferSize(int32_t* minimum, int32_t* maximum, int32_t* preferred, int32_t* granularity);
AsioError ASIOGetSampleRate(double* rate);
AsioError ASIOSetSampleRate(double rate);
AsioError ASIOGetChannelInfo(ChannelInfo* info);
AsioError ASIOCreateBuffers(BufferInfo* infos, int32_t count, int32_t bufferSize, const Callbacks* callbacks);
AsioError ASIODisposeBuffers();
AsioError ASIOOutputReady();
AsioError ASIOGetSamplePosition(int64_t* samplePosition, int64_t* systemTime);

class IAsioDriver;
// The loaded driver, or null.
IAsioDriver* GetLoadedDriver() noexcept;

}  // namespace asio
