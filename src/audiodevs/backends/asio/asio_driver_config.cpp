/*
 * Supplies the set of simulated ASIO-style drivers that count as installed, pairing each
 * configuration with a failure script built from its rules. The set is read from a JSON file in
 * the program folder on first need, unless a ScopedAsioDrivers has put its own in place, which
 * then takes precedence. Sets are handed out as shared pointers to const, so a caller's set
 * outlives a later replacement.
 */
#include "audiodevs/backends/asio/asio_driver_config.h"

#include <mutex>
#include <utility>

#include "foundation/environment/module_names.h"
#include "foundation/json/json_parse.h"
#include "foundation/text/paths.h"

namespace asio {
namespace {

// Guards g_installed alone; the configured set relies on the once-only initialisation of a
// function-local static.
std::mutex g_mutex;
// Null means no override, so the configured set is used.
std::shared_ptr<const std::vector<InstalledAsioDriver>> g_installed;  // a test's set

std::shared_ptr<const std::vector<InstalledAsioDriver>> Install(std::vector<SimulatedAsioDriverConfig> configs) {
  auto drivers = std::make_shared<std::vector<InstalledAsioDriver>>();
  for (SimulatedAsioDriverConfig& config : configs) {
    // The rules are copied out before the configuration is moved into the list below; after that
    // move config.Failures could no longer be relied on.
    std::vector<AsioFailureScript::Rule> rules;
    for (const AsioFailureRule& rule : config.Failures) rules.push_back({rule.Call, rule.Nth, rule.Count, rule.Result});
    drivers->push_back({std::move(config), std::make_shared<AsioFailureScript>(std::move(rules))});
  }
  return drivers;
}

// {"Drivers": [...]}
struct DriverConfigFile {
  std::vector<SimulatedAsioDriverConfig> Drivers;

  static const JSON::FieldTable<DriverConfigFile>& Fields() {
    static const JSON::FieldTable<DriverConfigFile> table{JSON::Field(L"Drivers", &DriverConfigFile::Drivers)};
    return table;
  }
};

}  // namespace

const JSON::FieldTable<AsioFailureRule>& AsioFailureRule::Fields() {
  static const JSON::FieldTable<AsioFailureRule> table{
      JSON::EnumField(
          L"Call", &AsioFailureRule::Call, AsioCall::Start, [](AsioCall call) { return kAsioCallNames.NameOf(call); },
          [](std::wstring_view name) { return kAsioCallNames.Find(name); }),
      JSON::Field(L"Nth", &AsioFailureRule::Nth, uint32_t{1}),
      JSON::Field(L"Count", &AsioFailureRule::Count, uint32_t{1}),
      JSON::Field(L"Result", &AsioFailureRule::Result, int32_t{ASE_HWMalfunction}),
  };
  return table;
}

const JSON::FieldTable<SimulatedAsioDriverConfig>& SimulatedAsioDriverConfig::Fields() {
  using C = SimulatedAsioDriverConfig;
  static const JSON::FieldTable<C> table{
      JSON::Field(L"Key", &C::Key),
      JSON::Field(L"Description", &C::Description),
      JSON::Field(L"Inputs", &C::Inputs, int32_t{2}),
      JSON::Field(L"Outputs", &C::Outputs, int32_t{2}),
      JSON::Field(L"InputTypes", &C::InputTypes),
      JSON::Field(L"OutputTypes", &C::OutputTypes),
      JSON::Field(L"SampleRate", &C::SampleRate, 48000.0),
      JSON::Field(L"Rates", &C::Rates),
      JSON::Field(L"MinSize", &C::MinSize, int32_t{32}),
      JSON::Field(L"MaxSize", &C::MaxSize, int32_t{4096}),
      JSON::Field(L"PreferredSize", &C::PreferredSize, int32_t{256}),
      JSON::Field(L"Granularity", &C::Granularity, int32_t{-1}),
      JSON::Field(L"InputLatency", &C::InputLatency),
      JSON::Field(L"OutputLatency", &C::OutputLatency),
      JSON::Field(L"OutputReady", &C::OutputReady, true),
      JSON::Field(L"Loopback", &C::Loopback, true),
      JSON::Field(L"LoopbackDelay", &C::LoopbackDelay),
      JSON::Field(L"LoopbackResponse", &C::LoopbackResponse),
      JSON::Field(L"OutputFill", &C::OutputFill),
      JSON::Field(L"Failures", &C::Failures),
  };
  return table;
}

// Gives false and leaves `drivers` untouched when the file does not parse or its top level is not
// an object; otherwise replaces the whole list.
bool LoadAsioDriverConfigs(const std::wstring& path, std::vector<SimulatedAsioDriverConfig>& drivers) {
  JSON::Value json;
  if (!JSON::ParseFile(path, json) || json.GetType() != JSON::ValueType::Object) return false;
  DriverConfigFile file;
  DriverConfigFile::Fields().Read(file, json);
  drivers = std::move(file.Drivers);
  return true;
}

std::shared_ptr<const std::vector<InstalledAsioDriver>> GetInstalledAsioDrivers() {
  {
    // Held only for this block, so the file is not read under the lock.
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_installed) return g_installed;
  }
  // Runs once per process: later edits of the file go unnoticed, and a failed load gives an empty
  // set, not a null one.
  static const std::shared_ptr<const std::vector<InstalledAsioDriver>> configured = [] {
    std::vector<SimulatedAsioDriverConfig> configs;
    LoadAsioDriverConfigs(JoinPath(GetProgramFolder(), kAsioDriversFileName), configs);
    return Install(std::move(configs));
  }();
  return configured;
}

ScopedAsioDrivers::ScopedAsioDrivers(std::vector<SimulatedAsioDriverConfig> drivers)
    : drivers_(Install(std::move(drivers))) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Keeps the set that was active so scopes can nest, which needs them to end in reverse order:
  // with B made inside A, B's end brings back A's set and A's end the one before.
  previous_ = std::exchange(g_installed, drivers_);
}

ScopedAsioDrivers::~ScopedAsioDrivers() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_installed = previous_;
}

// The first driver with the key answers; an unknown key gives 0, just like a call not yet counted.
uint32_t ScopedAsioDrivers::GetCallCount(const std::wstring& key, AsioCall call) const {
  for (const InstalledAsioDriver& driver : *drivers_) {
    if (driver.config.Key == key) return driver.script->GetCount(call);
  }
  return 0;
}

}  // namespace asio
