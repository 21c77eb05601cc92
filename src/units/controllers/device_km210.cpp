/*
 * Drives one unit's input choice, gain, rate and bypass by request and report. A setter sends its
 * change and then asks the unit to report; the setters never write the cache themselves, OnState
 * and OnBypass fill it from what arrives. Getters copy the cache out, after a fresh request if the
 * caller wants one. _stateMutex guards those copies and updates, and requests that wait for an
 * answer are sent without holding it, because the handlers need it to store that answer.
 */
#include "units/controllers/device_km210.h"

#include "foundation/text/format.h"
#include "units/messages/unit_requests.h"

namespace Kestrune {
namespace {

// From this control protocol on a KM210 has a bypass.
constexpr uint32_t kBypassControlProtocol = 2;

const wchar_t* SelectName(Network::UnitInputSelect select) {
  switch (select) {
    case Network::UnitInputSelect::Analog: return L"Analog";
    case Network::UnitInputSelect::Aes: return L"Digital(AES)";
    default: return L"*undef*";
  }
}

const wchar_t* GainName(Network::UnitInputGain gain) {
  switch (gain) {
    case Network::UnitInputGain::Minus10dBu: return L"-10dBu";
    case Network::UnitInputGain::Plus4dBu: return L"+4dBu";
    default: return L"*undef*";
  }
}

}  // namespace

DeviceKm210::DeviceKm210(Network::INetManager& jsonLoop, Network::INetManager& rtpLoop)
    : DeviceBase(jsonLoop, rtpLoop) {}

// Closing belongs in this body: virtual calls made from Close still reach this class's overrides,
// and the cache they reset still exists. In the base's destructor neither would hold.
DeviceKm210::~DeviceKm210() { Close(); }

void DeviceKm210::OnConnected() {
  const bool hasBypass = ControlProtocol() >= kBypassControlProtocol;
  {
    std::lock_guard<std::mutex> lock(_stateMutex);
    // Set before the request goes out, so that the answer's On or Off is not overwritten by
    // Requested.
    _cache.Bypass = hasBypass ? Km210BypassState::Requested : Km210BypassState::NotSupported;
    _cache.LastBypassId = 0;
  }
  if (hasBypass) {
    // Sent after the lock is released, since OnBypass takes it to store the answer. The result is
    // dropped: without an answer the bypass simply stays at Requested.
    ErrInfo dropped = SendMsgGetBypass(true);
  }
}

void DeviceKm210::OnClosed() {
  std::lock_guard<std::mutex> lock(_stateMutex);
  _cache = Cache{};
}

void DeviceKm210::OnMessage(Network::IJsonUdpManager* source, const Network::JsonMsgPtr& message,
                            const Network::SockAddr& from) {
  // The cache is updated before the base handles the same message. A null message fails the cast
  // and is left to the base.
  if (const auto* bypass = dynamic_cast<const Network::JsonMsgBypass*>(message.get())) OnBypass(*bypass, from);
  DeviceBase::OnMessage(source, message, from);
}

void DeviceKm210::OnBypass(const Network::JsonMsgBypass& message, const Network::SockAddr& from) {
  LogUnitLine(TakeAwaited(message), _bypassLines, [&] {
    return FormatWString(L"\"bypass\" status from %ls; bypass is %ls", from.ToString().c_str(),
                         message.Bypass ? L"ON" : L"OFF");
  });
  std::lock_guard<std::mutex> lock(_stateMutex);
  _cache.Bypass = message.Bypass ? Km210BypassState::On : Km210BypassState::Off;
  _cache.LastBypassId = message.GetMsgId();
}

void DeviceKm210::OnState(const Network::JsonMsgState& message, const Network::SockAddr& from) {
  // The base goes first, so it sees the message even when the input list is empty and this method
  // returns early.
  DeviceBase::OnState(message, from);
  const bool awaited = TakeAwaited(message);
  if (message.Inputs.empty()) {
    LogUnitLine(awaited, _emptyStateLines, [&] {
      return FormatWString(L"\"state\" from %ls DeviceFreq=%u contains empty inputs vector",
                           from.ToString().c_str(), message.DeviceFreq);
    });
    return;
  }
  const Network::UnitInputSetting& input = message.Inputs.front();
  {
    std::lock_guard<std::mutex> lock(_stateMutex);
    // A zero rate or an unrecognised select or gain keeps the cached value. With Freq 0, Aes and
    // Plus4dBu, a fresh cache keeps 48000 Hz, its select becomes 1 and its gain stays 0.
    if (input.Freq != 0) _cache.InputFreq = input.Freq;
    if (input.Select == Network::UnitInputSelect::Analog) _cache.InputSelect = 0;
    if (input.Select == Network::UnitInputSelect::Aes) _cache.InputSelect = 1;
    if (input.Gain == Network::UnitInputGain::Minus10dBu) _cache.AnalogGain = 1;
    if (input.Gain == Network::UnitInputGain::Plus4dBu) _cache.AnalogGain = 0;
    _cache.LastStateId = message.GetMsgId();
  }
  LogUnitLine(awaited, _stateLines, [&] {
    return FormatWString(L"\"state\" from %ls Device.Freq=%u Input.Freq=%u Input.Select=%ls Analog.Gain=%ls",
                         from.ToString().c_str(), message.DeviceFreq, input.Freq, SelectName(input.Select),
                         GainName(input.Gain));
  });
}

ErrInfo DeviceKm210::SendMsgGetState(bool waitForAnswer) {
  return RequestAnswer(ERR_INFO("Kestrune::DeviceKm210::SendMsgGetState"),
                       std::make_shared<Network::JsonMsgGetState>(), _cache.LastStateId, Network::kStateType,
                       waitForAnswer);
}

ErrInfo DeviceKm210::SendMsgGetBypass(bool waitForAnswer) {
  return RequestAnswer(ERR_INFO("Kestrune::DeviceKm210::SendMsgGetBypass"),
                       std::make_shared<Network::JsonMsgGetBypass>(), _cache.LastBypassId, Network::kBypassType,
                       waitForAnswer);
}

// The acknowledgement alone tells nothing about the new rate, so a "state" is requested after it.
// The reported rate is not compared with `frequency`; a caller that must be sure reads it back.
bool DeviceKm210::SetDeviceFreq(uint32_t frequency) {
  // No input list: the message carries the rate alone.
  auto request = std::make_shared<Network::JsonMsgSetState>();
  request->DeviceFreq = frequency;
  if (!SendMessageToDevice(request, true).IsOk()) return false;
  return SendMsgGetState(true).IsOk();
}

bool DeviceKm210::GetInputState(int32_t& select, int32_t& gain, uint32_t& frequency, bool refresh) {
  // Must come before the lock, which OnState needs while this call waits. On failure the three
  // outputs are left untouched.
  if (refresh && !SendMsgGetState(true).IsOk()) return false;
  std::lock_guard<std::mutex> lock(_stateMutex);
  select = _cache.InputSelect;
  gain = _cache.AnalogGain;
  frequency = _cache.InputFreq;
  return true;
}

bool DeviceKm210::SetInput(int32_t select, int32_t gain) {
  // Only recognised values are filled in; the others keep the defaults of the setting. SetInput(1,
  // 5) sets Select to Aes and leaves Gain alone. Freq is not set here either.
  Network::UnitInputSetting input;
  if (select == 0) input.Select = Network::UnitInputSelect::Analog;
  if (select == 1) input.Select = Network::UnitInputSelect::Aes;
  if (gain == 1) input.Gain = Network::UnitInputGain::Minus10dBu;
  if (gain == 0) input.Gain = Network::UnitInputGain::Plus4dBu;
  auto request = std::make_shared<Network::JsonMsgSetState>();
  request->Inputs.push_back(input);
  if (!SendMessageToDevice(request, true).IsOk()) return false;
  return SendMsgGetState(true).IsOk();
}

// True means the cached value was copied, not that a bypass exists: the state may still be
// NotSupported or Requested.
bool DeviceKm210::GetBypass(Km210BypassState& state, bool refresh) {
  if (refresh && !SendMsgGetBypass(true).IsOk()) return false;
  std::lock_guard<std::mutex> lock(_stateMutex);
  state = _cache.Bypass;
  return true;
}

bool DeviceKm210::SetBypass(bool on) {
  // The units that have a bypass are those the connect step asks for it.
  if (ControlProtocol() < kBypassControlProtocol) return false;
  auto request = std::make_shared<Network::JsonMsgSetBypass>();
  request->Bypass = on;
  if (!SendMessageToDevice(request, true).IsOk()) return false;
  // The cache follows the unit's report, not `on`, so success means that a report came after the
  // change was acknowledged.
  return SendMsgGetBypass(true).IsOk();
}

}  // namespace Kestrune
