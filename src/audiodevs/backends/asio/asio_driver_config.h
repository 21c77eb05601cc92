#pragma once
// The installed ASIO-style drivers: the driver configuration of the application folder,
// "asio_drivers.json" ({"Drivers": [...]}), or the set a test installs. Each entry describes a
// simulated driver (the only kind this machine has): its channels and their sample types, its
// rate, buffer limits and latencies, whether its outputs loop back to its inputs, and the calls
// its failure script fails. The script of an entry counts calls over the whole process, across
// loads. Any thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/json/field_table.h"
#include "foundation/text/enum_name_table.h"
#include "audiodevs/backends/asio/asio_types.h"
#include "platform/simulation/call_failure_script.h"

namespace asio {

// The calls a failure script can make fail.
enum class AsioCall : uint8_t {
  Load,
  Init,
  GetChannels,
  GetBufferSize,
  GetSampleRate,
  SetSampleRate,
  OutputReady,
  CreateBuffers,
  GetChannelInfo,
  GetLatencies,
  Start,
  Stop,
  DisposeBuffers,
  Exit,
};

inline constexpr auto kAsioCallNames = MakeEnumNameTable<AsioCall>({
    {AsioCall::Load, L"Load"},
    {AsioCall::Init, L"ASIOInit"},
    {AsioCall::GetChannels, L"ASIOGetChannels"},
    {AsioCall::GetBufferSize, L"ASIOGetBufferSize"},
    {AsioCall::GetSampleRate, L"ASIOGetSampleRate"},
    {AsioCall::SetSampleRate, L"ASIOSetSampleRate"},
    {AsioCall::OutputReady, L"ASIOOutputReady"},
    {AsioCall::CreateBuffers, L"ASIOCreateBuffers"},
    {AsioCall::GetChannelInfo, L"ASIOGetChannelInfo"},
    {AsioCall::GetLatencies, L"ASIOGetLatencies"},
    {AsioCall::Start, L"ASIOStart"},
    {AsioCall::Stop, L"ASIOStop"},
    {AsioCall::DisposeBuffers, L"ASIODisposeBuffers"},
    {AsioCall::Exit, L"ASIOExit"},
});

using AsioFailureScript = platform::CallFailureScript<AsioCall, AsioError>;

// Calls Nth .. Nth + Count - 1 (counted from 1) fail with Result.
struct AsioFailureRule {
  AsioCall Call = AsioCall::Start;
  uint32_t Nth = 1;
  uint32_t Count = 1;
  int32_t Result = ASE_HWMalfunction;

  static const JSON::FieldTable<AsioFailureRule>& Fields();
};

struct SimulatedAsioDriverConfig {
  std::wstring Key;          // the installed driver's key
  std::wstring Description;  // its name, when given and no longer than 127 characters
  int32_t Inputs = 2;
  int32_t Outputs = 2;
  // Sample type of each channel; the last one repeats; empty: ASIOSTFloat32LSB.
  std::vector<int32_t> InputTypes;
  std::vector<int32_t> OutputTypes;
  double SampleRate = 48000.0;  // reported until set (0 and rates above 96000 are allowed)
  std::vector<double> Rates;    // the rates it can be set to; empty: any rate above 0
  int32_t MinSize = 32;
  int32_t MaxSize = 4096;
  int32_t PreferredSize = 256;
  int32_t Granularity = -1;
  int32_t InputLatency = 0;
  int32_t OutputLatency = 0;
  bool OutputReady = true;  // wants the host's ASIOOutputReady
  // Inputs record what the outputs of the same numbers played one block before (silence
  // without such an output or of another sample width); otherwise a ramp that names frame and
  // channel: ((frame x 64 + channel) mod 32768) / 32768 of full scale on the LSB integer and
  // float types, the byte 0x5A on the others.
  bool Loopback = true;
  // An echo on the loop-back: the inputs hear the outputs this many frames later still, through
  // an impulse response whose taps lie one frame apart (empty: as played). Either one makes the
  // loop-back take the LSB integer and float types only (silence on the others).
  uint32_t LoopbackDelay = 0;
  std::vector<double> LoopbackResponse;
  uint32_t OutputFill = 0;  // the byte new output buffers hold
  std::vector<AsioFailureRule> Failures;

  static const JSON::FieldTable<SimulatedAsioDriverConfig>& Fields();
};

inline constexpr const wchar_t* kAsioDriversFileName = L"asio_drivers.json";
inline constexpr size_t kMaxAsioDriverNameChars = 127;
// The longest delay of a driver's echo: two seconds at 96 kHz. (Its response is a list, which
// the file's reader bounds.)
inline constexpr uint32_t kMaxLoopbackDelayFrames = 192000;

struct InstalledAsioDriver {
  SimulatedAsioDriverConfig config;
  std::shared_ptr<AsioFailureScript> script;
};

// The drivers in force: a test's ScopedAsioDrivers, else the configuration file's (read once).
std::shared_ptr<const std::vector<InstalledAsioDriver>> GetInstalledAsioDrivers();

// Reads the drivers of a configuration file; false (none) when it is missing or not an object.
bool LoadAsioDriverConfigs(const std::wstring& path, std::vector<SimulatedAsioDriverConfig>& drivers);

// Installs a set of drivers for the life of the scope.
class ScopedAsioDrivers {
 public:
  explicit ScopedAsioDrivers(std::vector<SimulatedAsioDriverConfig> drivers);
  ~ScopedAsioDrivers();
  ScopedAsioDrivers(const ScopedAsioDrivers&) = delete;
  ScopedAsioDrivers& operator=(const ScopedAsioDrivers&) = delete;

  // The calls of `call` made on the driver with that key so far.
  uint32_t GetCallCount(const std::wstring& key, AsioCall call) const;

 private:
  std::shared_ptr<const std::vector<InstalledAsioDriver>> drivers_;
  std::shared_ptr<const std::vector<InstalledAsioDriver>> previous_;
};

}  // namespace asio
