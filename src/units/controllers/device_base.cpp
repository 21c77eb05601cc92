// The connection side of a unit controller: Init, Close, the requests with their waits, and the
// messages the unit sends. The audio side is in device_base_audio.cpp.

#include "units/controllers/device_base.h"

#include <utility>

#include "foundation/debug_log/debug_log_access.h"
#include "foundation/text/format.h"
#include "units/messages/unit_description_msgs.h"
#include "units/messages/unit_msg_factory.h"
#include "units/messages/unit_requests.h"
#include "units/messages/unit_time_msgs.h"

namespace Kestrune {
namespace {

// Null for a message of another type and for a null pointer. The result is borrowed and lives only
// as long as the message does.
template <class Message>
const Message* As(const Network::JsonMsgPtr& message) {
  return dynamic_cast<const Message*>(message.get());
}

}  // namespace

// Both loops are kept by reference, so they must outlive the device.
DeviceBase::DeviceBase(Network::INetManager& jsonLoop, Network::INetManager& rtpLoop)
    : _log(GetEnvironmentDebugLog()), _jsonLoop(jsonLoop), _rtpLoop(rtpLoop) {}

DeviceBase::~DeviceBase() = default;

void DeviceBase::Log(std::wstring text) const { LogWrite(_log, 0, std::move(text)); }

// Connects, then learns the unit in up to two steps: "dev_info" for the description and, except
// for a KM4, "state" for the sample rate. Each step sends an acknowledged request, then waits
// until the worker has filled in _info. A failure leaves the state Disconnected, so Init can be
// called again.
ErrInfo DeviceBase::Init(const DeviceSettings& settings) {
  ErrInfo result = ERR_INFO("Kestrune::DeviceBase::Init");
  if (_state.load() != UnitState::Disconnected) {
    return result.SetTextCStr(L"Can not init object, device already connected");
  }
  {
    std::lock_guard<std::mutex> lock(_stateMutex);
    // Emptied before anything is sent: a leftover UnitId or SampleRate would end the waits below
    // at once.
    _info = DeviceInfo{};
    _reportedInputs.clear();
  }
  std::shared_ptr<Network::JsonUdpConnect> connection =
      Network::JsonUdpConnect::Create(ComponentInfo{L"KestruneDevice.JsonUdpConnect"}, _jsonLoop);
  if (connection == nullptr) return result.SetTextCStr(L"Can not create objects");
  {
    std::lock_guard<std::mutex> lock(_connectionMutex);
    _connection = connection;
  }
  // Set before Start, because the worker reads the callback from _settings without a lock.
  _settings = settings;
  {
    std::lock_guard<std::mutex> lock(_ackMutex);
    // An id acknowledged on an earlier connection must not pass for that of a new message.
    _ackedIds.Clear();
  }

  Network::JsonUdpConnectParams params;
  params.Receiver = this;
  params.Factory = &Network::UnitJsonMsgFactory();
  params.DefaultSendAddr.Set(settings.UnitAddress, settings.UnitPort);
  params.LocalAddr.Set(settings.LocalAddress, settings.LocalPort);
  ErrInfo step = connection->Init(params);
  if (step.IsOk()) step = connection->Start();
  // The answers Init waits for write their lines in full, whatever the unit sent before.
  AwaitAnswer(Network::JsonMsgDevInfo::kType);
  if (step.IsOk()) step = RequestDevInfo(true);
  if (!step.IsOk()) {
    ResetConnection();
    return step;
  }
  // OnDevInfo stores nothing when the unit reports another model type, so connecting with the
  // wrong controller also ends in this time-out.
  if (!WaitForAnswer([this] { return !_info.UnitId.empty(); })) {
    ResetConnection();
    return result.SetTextCStr(L"Kestrune device Init() : Timeout on response to 'get_dev_info'");
  }
  // A KM4 is not asked for its state here; its rate is set to 48000 directly.
  if (GetModelTypeCode() == static_cast<int32_t>(UnitTypeCode::KM4)) {
    std::lock_guard<std::mutex> lock(_stateMutex);
    _info.SampleRate = 48000;
  } else {
    AwaitAnswer(Network::kStateType);
    step = RequestState(true);
    if (!step.IsOk()) {
      ResetConnection();
      return step;
    }
    if (!WaitForAnswer([this] { return _info.SampleRate != 0; })) {
      ResetConnection();
      return result.SetTextCStr(L"Kestrune device Init() : Timeout on response to 'get_state'");
    }
  }
  AwaitAnswer({});
  // Stored before OnConnected, so the model's work there already sees a connected device.
  _state.store(UnitState::Connected);
  OnConnected();

  const DeviceInfo info = GetDeviceInfo();
  Log(FormatWString(L"Device connected: %ls type=%ls id=%ls; rec.chans=%d play.chans=%d",
                    connection->GetDefaultSendAddr().ToString().c_str(), UnitTypeName(GetModelTypeCode()).data(),
                    info.UnitId.c_str(), static_cast<int>(info.Inputs), static_cast<int>(info.Outputs)));
  return result;
}

// Stop comes first, while _connection is still set: after ResetConnection, SendMessageToDevice
// would refuse any message as not connected.
void DeviceBase::Close() {
  if (_state.load() == UnitState::Disconnected) return;
  Stop();
  ResetConnection();
  _state.store(UnitState::Disconnected);
  OnClosed();
}

void DeviceBase::ResetConnection() {
  std::shared_ptr<Network::JsonUdpConnect> connection;
  {
    std::lock_guard<std::mutex> lock(_connectionMutex);
    // Taken out under the lock but stopped outside it: the worker locks _connectionMutex to answer
    // "get_time", so joining it with the lock held could deadlock.
    connection = std::move(_connection);
  }
  if (connection != nullptr) {
    ErrInfo unset = connection->SetDefaultSendAddr(Network::SockAddr{});
    connection->Stop();  // joins the worker: no callback comes after this
  }
  connection.reset();
  {
    // Cleared after the join, so that no late message can fill these in again.
    std::lock_guard<std::mutex> lock(_stateMutex);
    _info = DeviceInfo{};
    _reportedInputs.clear();
    _awaitedAnswer = {};
  }
  _settings = DeviceSettings{};
}

std::shared_ptr<Network::JsonUdpConnect> DeviceBase::Connection() const {
  std::lock_guard<std::mutex> lock(_connectionMutex);
  return _connection;
}

// With `waitForAck`, must not run on the connection's worker: that thread delivers OnAck, so the
// wait could only time out. The message id ties the two together. If 7 and then 8 are
// acknowledged, a waiter for 7 still finds it, until 16 later acknowledgements have gone round the
// ring and overwritten its slot.
ErrInfo DeviceBase::SendMessageToDevice(const Network::JsonMsgPtr& message, bool waitForAck) {
  ErrInfo result = ERR_INFO("Kestrune::DeviceBase::SendMessageToDevice");
  const std::shared_ptr<Network::JsonUdpConnect> connection = Connection();
  if (connection == nullptr) return result.SetTextCStr(L"Kestrune device : not connected");
  ErrInfo sent = connection->Send(message, Network::SockAddr{});
  if (!sent.IsOk() || !waitForAck) return sent;

  const uint32_t id = message->GetMsgId();
  std::unique_lock<std::mutex> lock(_ackMutex);
  // An acknowledgement that came before the wait began counts: the test comes first.
  if (!foundation::CurrentClock().WaitForMs(lock, _ackChanged, kAckTimeoutMs,
                                             [this, id] { return _ackedIds.Contains(id); })) {
    return result.SetText(L"Kestrune device : send '" + message->GetType() + L"' : Timeout on 'ack' response");
  }
  return result;
}

// With the wait, success means only that the unit acknowledged the request; the answer itself
// comes later through OnMessage.
ErrInfo DeviceBase::RequestDevInfo(bool waitForAck) {
  return SendMessageToDevice(std::make_shared<Network::JsonMsgGetDevInfo>(), waitForAck);
}

ErrInfo DeviceBase::RequestState(bool waitForAck) {
  return SendMessageToDevice(std::make_shared<Network::JsonMsgGetState>(), waitForAck);
}

ErrInfo DeviceBase::RequestInputs(bool waitForAck) {
  return SendMessageToDevice(std::make_shared<Network::JsonMsgGetInputs>(), waitForAck);
}

// Detects the answer by a change of `lastAnswerId`, whatever the new value: if it was 41 before
// the send, 42 ends the wait. The acknowledgement and the answer have separate time-outs of 2000
// ms, so a call can block for about 4 seconds.
ErrInfo DeviceBase::RequestAnswer(ErrInfo result, const Network::JsonMsgPtr& request, const uint32_t& lastAnswerId,
                                  std::wstring_view answer, bool waitForAnswer) {
  uint32_t before = 0;
  {
    std::lock_guard<std::mutex> lock(_stateMutex);
    // Read before the send, so an answer that arrives before the wait begins still counts.
    before = lastAnswerId;
    if (waitForAnswer) _awaitedAnswer = answer;
  }
  ErrInfo sent = SendMessageToDevice(request, true);
  const bool answered =
      sent.IsOk() && (!waitForAnswer || WaitForAnswer([&lastAnswerId, before] { return lastAnswerId != before; }));
  // Withdrawn on failure too, or a late answer would still be taken as awaited.
  if (waitForAnswer) AwaitAnswer({});
  if (!sent.IsOk()) return sent;
  if (!answered) {
    return result.SetText(L"Device response timeout expired for expected \"" + std::wstring(answer) + L"\"");
  }
  return result;
}

// Only a view is stored, so `answer` must point to text that outlasts the wait, such as a message
// type's constant.
void DeviceBase::AwaitAnswer(std::wstring_view answer) {
  std::lock_guard<std::mutex> lock(_stateMutex);
  _awaitedAnswer = answer;
}

// Test and clearing share one lock, so one wait yields true once: a second "dev_info" after the
// awaited one gets false and goes through the limiter.
bool DeviceBase::TakeAwaited(const Network::JsonMsg& message) {
  std::lock_guard<std::mutex> lock(_stateMutex);
  if (_awaitedAnswer.empty() || message.GetType() != _awaitedAnswer) return false;
  _awaitedAnswer = {};
  return true;
}

// The id is stored under the mutex the waiter tests with, so the wake-up cannot fall between its
// test and its wait.
void DeviceBase::OnAck(Network::IJsonUdpManager* /*source*/, const Network::JsonMsgPtr& message) {
  {
    std::lock_guard<std::mutex> lock(_ackMutex);
    _ackedIds.Add(message->GetMsgId());
  }
  _ackChanged.notify_all();
}

// Handlers run before the wake-up, so a woken waiter sees the values they stored. A message of no
// type listed here still wakes the waiters and reaches the callback.
void DeviceBase::OnMessage(Network::IJsonUdpManager* /*source*/, const Network::JsonMsgPtr& message,
                           const Network::SockAddr& from) {
  if (const auto* devInfo = As<Network::JsonMsgDevInfo>(message)) {
    OnDevInfo(*devInfo, from);
  } else if (const auto* state = As<Network::JsonMsgState>(message)) {
    OnState(*state, from);
  } else if (const auto* inputs = As<Network::JsonMsgInputs>(message)) {
    OnInputs(*inputs);
  } else if (As<Network::JsonMsgGetTime>(message) != nullptr) {
    OnGetTime();
  }
  {
    // Taken so that a waiter between its test and its wait cannot miss the wake-up.
    std::lock_guard<std::mutex> lock(_stateMutex);
  }
  _stateChanged.notify_all();
  // Called on the worker with no lock held, so the callback may use the getters, which lock
  // _stateMutex themselves. Waiting there for an acknowledgement would block the thread that
  // delivers it.
  if (_settings.Callback) _settings.Callback(message);
}

void DeviceBase::OnError(Network::IJsonUdpManager* /*source*/, ErrInfo /*error*/) {}

void DeviceBase::OnDevInfo(const Network::JsonMsgDevInfo& message, const Network::SockAddr& from) {
  // Asked once and kept for both lines below, since TakeAwaited gives true only the first time.
  const bool awaited = TakeAwaited(message);
  LogUnitLine(awaited, _devInfoLines, [&] {
    return FormatWString(L"Unit %ls : \"dev_info\" from %ls type=%ls id=%ls; rec.chans=%d play.chans=%d",
                         message.UnitId.c_str(), from.ToString().c_str(), message.UnitType.c_str(),
                         message.UnitId.c_str(), static_cast<int>(message.Inputs), static_cast<int>(message.Outputs));
  });
  if (UnitTypeFromName(message.UnitType) != GetModelTypeCode()) {
    LogUnitLine(awaited, _unexpectedTypeLines, [&] {
      return FormatWString(L"Unexpected device type: '%ls' instead of '%ls'", message.UnitType.c_str(),
                           UnitTypeName(GetModelTypeCode()).data());
    });
    // Leaves the stored description as it was.
    return;
  }
  // Built before locking, so the lock covers only the assignment.
  const DeviceInfo info = DescribeUnit(message);
  std::lock_guard<std::mutex> lock(_stateMutex);
  _info = info;
}

void DeviceBase::OnState(const Network::JsonMsgState& message, const Network::SockAddr& /*from*/) {
  std::lock_guard<std::mutex> lock(_stateMutex);
  // A rate of 0 keeps Init waiting, since it takes 0 as not yet known.
  _info.SampleRate = message.DeviceFreq;
}

void DeviceBase::OnInputs(const Network::JsonMsgInputs& message) {
  std::lock_guard<std::mutex> lock(_stateMutex);
  _reportedInputs = message.Inputs;
}

void DeviceBase::OnGetTime() {
  // Null once ResetConnection has taken the pointer while the worker still runs. The local copy
  // keeps the connection alive during the send.
  const std::shared_ptr<Network::JsonUdpConnect> connection = Connection();
  if (connection == nullptr) return;
  // Carries the local time and UTC of its making. As an answer it never holds up the controller's
  // own requests, and a flood of requests leaves one waiting.
  ErrInfo dropped = connection->SendAnswer(std::make_shared<Network::JsonMsgCurTime>(), Network::SockAddr{});
}

Network::JsonUdpConnectStats DeviceBase::GetLinkStatistics() const {
  const std::shared_ptr<Network::JsonUdpConnect> connection = Connection();
  return connection != nullptr ? connection->GetStatistics() : Network::JsonUdpConnectStats{};
}

std::wstring DeviceBase::GetUnitId() const {
  std::lock_guard<std::mutex> lock(_stateMutex);
  return _info.UnitId;
}

// One lock covers the whole copy, so its fields belong together; separate getter calls may
// straddle a new "dev_info".
DeviceInfo DeviceBase::GetDeviceInfo() const {
  std::lock_guard<std::mutex> lock(_stateMutex);
  return _info;
}

uint32_t DeviceBase::GetInputCount() const {
  std::lock_guard<std::mutex> lock(_stateMutex);
  return _info.Inputs;
}

uint32_t DeviceBase::GetOutputCount() const {
  std::lock_guard<std::mutex> lock(_stateMutex);
  return _info.Outputs;
}

uint32_t DeviceBase::GetSampleRate() const {
  std::lock_guard<std::mutex> lock(_stateMutex);
  return _info.SampleRate;
}

// Locks _stateMutex itself, so it must not be called from a WaitForAnswer condition, which already
// runs under that lock.
uint32_t DeviceBase::ControlProtocol() const {
  std::lock_guard<std::mutex> lock(_stateMutex);
  return _info.ControlProtocol;
}

// Returns a copy, because the worker may replace the list at any time.
std::vector<Network::SockAddr> DeviceBase::GetReportedInputs() const {
  std::lock_guard<std::mutex> lock(_stateMutex);
  return _reportedInputs;
}

}  // namespace Kestrune
