/*
 * Holds the process's one loaded driver and passes the host's calls on to it. SetLoadedDriver
 * takes ownership and publishes the raw pointer; Forward reads that pointer and runs a small
 * lambda on the driver. The wrappers that take pointers test them before forwarding, so a null
 * argument gets ASE_InvalidParameter even when no driver is loaded.
 */
#include "audiodevs/backends/asio/asio_host.h"

#include <atomic>
#include <memory>

#include "audiodevs/backends/asio/asio_driver.h"
#include "audiodevs/backends/asio/asio_loaded_driver.h"

namespace asio {
namespace {

// Owned here; read without a lock by the driver's own thread (ASIOOutputReady), which runs
// only between Start and Stop, while the driver cannot be replaced.
std::unique_ptr<IAsioDriver> g_owned;
// The pointer the calls go through; it owns nothing and is null while g_owned changes hands.
std::atomic<IAsioDriver*> g_driver{nullptr};

}  // namespace

void SetLoadedDriver(std::unique_ptr<IAsioDriver> driver) {
  // The previous driver is gone, its thread stopped, before another one can be reached.
  g_driver.store(nullptr);
  g_owned.reset();
  g_owned = std::move(driver);
  // Stores null again when a null driver was passed in, which is how unloading works.
  g_driver.store(g_owned.get());
}

IAsioDriver* GetLoadedDriver() noexcept { return g_driver.load(); }

// The call on the loaded driver, or ASE_NotPresent without one.
template <typename Call>
AsioError Forward(Call&& call) {
  // Read once into a local, so the null test and the call use the same pointer.
  IAsioDriver* driver = g_driver.load();
  return driver == nullptr ? ASE_NotPresent : call(*driver);
}

AsioError ASIOInit(DriverInfo* info) {
  if (info == nullptr) return ASE_InvalidParameter;
  return Forward([info](IAsioDriver& driver) { return driver.Init(*info); });
}
// Ends the driver's work but leaves the object loaded; SetLoadedDriver is what destroys it.
AsioError ASIOExit() {
  return Forward([](IAsioDriver& driver) { return driver.Exit(); });
}
AsioError ASIOStart() {
  return Forward([](IAsioDriver& driver) { return driver.Start(); });
}
AsioError ASIOStop() {
  return Forward([](IAsioDriver& driver) { return driver.Stop(); });
}

AsioError ASIOGetChannels(int32_t* inputs, int32_t* outputs) {
  if (inputs == nullptr || outputs == nullptr) return ASE_InvalidParameter;
  return Forward([&](IAsioDriver& driver) { return driver.GetChannels(*inputs, *outputs); });
}

AsioError ASIOGetLatencies(int32_t* input, int32_t* output) {
  if (input == nullptr || output == nullptr) return ASE_InvalidParameter;
  return Forward([&](IAsioDriver& driver) { return driver.GetLatencies(*input, *output); });
}

AsioError ASIOGetBufferSize(int32_t* minimum, int32_t* maximum, int32_t* preferred, int32_t* granularity) {
  // All four places are required, even from a host that wants one value, because the driver gets
  // them as references.
  if (minimum == nullptr || maximum == nullptr || preferred == nullptr || granularity == nullptr) {
    return ASE_InvalidParameter;
  }
  return Forward(
      [&](IAsioDriver& driver) { return driver.GetBufferSize(*minimum, *maximum, *preferred, *granularity); });
}

AsioError ASIOGetSampleRate(double* rate) {
  if (rate == nullptr) return ASE_InvalidParameter;
  return Forward([rate](IAsioDriver& driver) { return driver.GetSampleRate(*rate); });
}
AsioError ASIOSetSampleRate(double rate) {
  return Forward([rate](IAsioDriver& driver) { return driver.SetSampleRate(rate); });
}

AsioError ASIOGetChannelInfo(ChannelInfo* info) {
  if (info == nullptr) return ASE_InvalidParameter;
  return Forward([info](IAsioDriver& driver) { return driver.GetChannelInfo(*info); });
}

AsioError ASIOCreateBuffers(BufferInfo* infos, int32_t count, int32_t bufferSize, const Callbacks* callbacks) {
  // A count of zero or less stops here: the driver sizes its buffer list by casting count to
  // size_t, where -1 would become a huge number.
  if (infos == nullptr || callbacks == nullptr || count <= 0) return ASE_InvalidParameter;
  return Forward([&](IAsioDriver& driver) { return driver.CreateBuffers(infos, count, bufferSize, *callbacks); });
}

AsioError ASIODisposeBuffers() {
  return Forward([](IAsioDriver& driver) { return driver.DisposeBuffers(); });
}
AsioError ASIOOutputReady() {
  return Forward([](IAsioDriver& driver) { return driver.OutputReady(); });
}

AsioError ASIOGetSamplePosition(int64_t* samplePosition, int64_t* systemTime) {
  if (samplePosition == nullptr || systemTime == nullptr) return ASE_InvalidParameter;
  return Forward([&](IAsioDriver& driver) { return driver.GetSamplePosition(*samplePosition, *systemTime); });
}

}  // namespace asio
