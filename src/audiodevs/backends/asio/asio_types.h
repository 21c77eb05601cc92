#pragma once
// The records, codes and callbacks of the ASIO-style host interface: what a host asks of a
// driver (channels, buffer sizes, rate, per-channel buffers of two halves) and how the driver
// calls the host back on its own thread. Written from what the audio devices rely on.

#include <cstdint>

namespace asio {

// Results of the driver calls: ASE_OK (0) for success, else one of these.
using AsioError = int32_t;
inline constexpr AsioError ASE_OK = 0;
inline constexpr AsioError ASE_SUCCESS = 0x3f4847a0;   // future() answers it
inline constexpr AsioError ASE_NotPresent = -1000;     // no driver loaded, or no such feature
inline constexpr AsioError ASE_HWMalfunction = -999;
inline constexpr AsioError ASE_InvalidParameter = -998;
inline constexpr AsioError ASE_InvalidMode = -997;
inline constexpr AsioError ASE_SPNotAdvancing = -996;
inline constexpr AsioError ASE_NoClock = -995;         // the rate cannot be set
inline constexpr AsioError ASE_NoMemory = -994;

// The sample format of a driver channel.
using AsioSampleType = int32_t;
enum : AsioSampleType {
  ASIOSTInt16MSB = 0,
  ASIOSTInt24MSB = 1,
  ASIOSTInt32MSB = 2,
  ASIOSTFloat32MSB = 3,
  ASIOSTFloat64MSB = 4,
  ASIOSTInt32MSB16 = 8,
  ASIOSTInt32MSB18 = 9,
  ASIOSTInt32MSB20 = 10,
  ASIOSTInt32MSB24 = 11,
  ASIOSTInt16LSB = 16,
  ASIOSTInt24LSB = 17,
  ASIOSTInt32LSB = 18,
  ASIOSTFloat32LSB = 19,
  ASIOSTFloat64LSB = 20,
  ASIOSTInt32LSB16 = 24,
  ASIOSTInt32LSB18 = 25,
  ASIOSTInt32LSB20 = 26,
  ASIOSTInt32LSB24 = 27,
  ASIOSTDSDInt8LSB1 = 32,
  ASIOSTDSDInt8MSB1 = 33,
  ASIOSTDSDInt8NER8 = 40,
};

// Bytes a sample of the type takes in a driver buffer (1 for the DSD types, 4 for unknown ones).
uint32_t SampleTypeBytes(AsioSampleType type) noexcept;

struct DriverInfo {
  int32_t asioVersion = 2;       // in: the host's version
  int32_t driverVersion = 0;     // out
  char name[32] = {};            // out
  char errorMessage[124] = {};   // out
  void* sysRef = nullptr;        // in
};

// One channel's pair of buffers, filled in by ASIOCreateBuffers.
struct BufferInfo {
  int32_t isInput = 0;
  int32_t channelNum = 0;
  void* buffers[2] = {nullptr, nullptr};
};

// In: channel and isInput; out: the rest.
struct ChannelInfo {
  int32_t channel = 0;
  int32_t isInput = 0;
  int32_t isActive = 0;
  int32_t channelGroup = 0;
  AsioSampleType type = 0;
  char name[32] = {};
};

// What the driver knows of a block when it calls the host.
struct AsioTime {
  int64_t samplePosition = 0;
  int64_t systemTime = 0;  // performance-counter ticks
  double sampleRate = 0.0;
  uint32_t flags = 0;
};

// The host's callbacks, in this order; called on the driver's thread.
struct Callbacks {
  void (*bufferSwitch)(int32_t doubleBufferIndex, int32_t directProcess);
  void (*sampleRateDidChange)(double sampleRate);
  int32_t (*asioMessage)(int32_t selector, int32_t value, void* message, double* opt);
  AsioTime* (*bufferSwitchTimeInfo)(AsioTime* params, int32_t doubleBufferIndex, int32_t directProcess);
};

// Selectors of asioMessage.
enum : int32_t {
  kAsioSelectorSupported = 1,
  kAsioEngineVersion = 2,
  kAsioResetRequest = 3,
  kAsioBufferSizeChange = 4,
  kAsioResyncRequest = 5,
  kAsioLatenciesChanged = 6,
  kAsioSupportsTimeInfo = 7,
  kAsioSupportsTimeCode = 8,
  kAsioMMCCommand = 9,
  kAsioSupportsInputMonitor = 10,
};

// The host's standard answers: selector 1 asks whether a selector is supported (1 for 2, 3, 5,
// 6, 7, 8 and 10); 2 the host engine version (2); 3, 5, 6 and 7 are acknowledged with 1; any
// other selector gets 0.
int32_t AnswerAsioMessage(int32_t selector, int32_t value) noexcept;

}  // namespace asio
