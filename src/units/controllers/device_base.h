#pragma once
// What every unit controller does (the models add their own requests, device_km*.h): an
// acknowledged JSON datagram connection to the unit, its description ("dev_info") and state,
// the answers to its time requests, and its RTP audio: an RTP audio manager with one receive
// channel per unit input and one send channel per unit output, whose sync calls (one per
// received packet) hand the captured audio to the caller's callback and send what it plays.
//
// Threads: IDevice and the models' operations on the caller's thread (one at a time); the
// receiver operations on the connection's worker; OnSync on the RTP loop's service thread.
// Locks: the ack lock guards the acknowledged ids, the state lock the description, the reported
// inputs and the models' cached values; never both at once. The tick lock is held by a sync call
// for its whole tick, so that Stop can wait for one in progress.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "foundation/statistics/repeat_limiter.h"
#include "foundation/time/clock.h"
#include "net/rtp/manager/rtp_manager_interface.h"
#include "net/sync/sync_source.h"
#include "units/controllers/device_interface.h"
#include "units/json_udp/json_udp_connect.h"
#include "units/messages/unit_state_msgs.h"

class IDebugLog;

namespace Network {
class JsonMsgDevInfo;
}  // namespace Network

namespace Kestrune {

// How long a request waits for its acknowledgement, and then for its answer.
inline constexpr uint64_t kAckTimeoutMs = 2000;
inline constexpr uint64_t kAnswerTimeoutMs = 2000;

// The ids of the last few acknowledged messages: an acknowledgement that arrives just after
// another (of a message nobody waits for) does not hide it from its waiter.
class AckedIds {
 public:
  void Add(uint32_t id) noexcept {
    _ids[_next] = id;
    _next = (_next + 1) % _ids.size();
  }
  bool Contains(uint32_t id) const noexcept {
    for (const uint32_t acked : _ids) {
      if (acked == id) return true;
    }
    return false;
  }
  void Clear() noexcept { _ids.fill(0); }

 private:
  std::array<uint32_t, 16> _ids{};  // 0 is never a message id
  size_t _next = 0;
};

class DeviceBase : public Network::IJsonUdpReceiver, public IDevice, public Network::ISyncTarget {
 public:
  // Each model's destructor closes first, while the model is whole.
  ~DeviceBase() override;

  // IDevice
  ErrInfo Init(const DeviceSettings& settings) override;
  void Close() override;
  ErrInfo Start(const DeviceAudioParams& params) override;
  void Stop() override;
  void AwaitTick() override;
  UnitState GetState() const override { return _state.load(); }
  std::wstring GetUnitId() const override;
  DeviceInfo GetDeviceInfo() const override;
  uint32_t GetInputCount() const override;
  uint32_t GetOutputCount() const override;
  uint32_t GetFrameSamples() const override { return kUnitFrameSamples; }
  uint32_t GetSampleRate() const override;

  // IJsonUdpReceiver (the connection's worker)
  void OnAck(Network::IJsonUdpManager* source, const Network::JsonMsgPtr& message) override;
  // Takes "dev_info", "state", "inputs" and "get_time", wakes the answer waits, then passes the
  // message to the settings' callback. A model takes its own messages first, then calls this.
  void OnMessage(Network::IJsonUdpManager* source, const Network::JsonMsgPtr& message,
                 const Network::SockAddr& from) override;
  // Dropped (the waiting operation ends by its own time-out).
  void OnError(Network::IJsonUdpManager* source, ErrInfo error) override;

  // ISyncTarget (the RTP loop's service thread): one audio tick.
  void OnSync(Network::ISyncSource* source, int64_t position, uint32_t rate) override;

  // The input destinations the unit reported last ("inputs").
  std::vector<Network::SockAddr> GetReportedInputs() const;
  // The counters of the link to the unit; all 0 while disconnected.
  Network::JsonUdpConnectStats GetLinkStatistics() const;

 protected:
  DeviceBase(Network::INetManager& jsonLoop, Network::INetManager& rtpLoop);

  // The model's work after a successful Init, and its reset of its cached values at Close.
  virtual void OnConnected() = 0;
  virtual void OnClosed() = 0;
  // Takes the sample rate of a "state" ("device_freq"; 0 when absent).
  virtual void OnState(const Network::JsonMsgState& message, const Network::SockAddr& from);

  // Queues the message for the unit and, with the wait, waits for its acknowledgement.
  ErrInfo SendMessageToDevice(const Network::JsonMsgPtr& message, bool waitForAck);
  // Under the state lock: waits until `done()` holds, at most kAnswerTimeoutMs. Every message
  // wakes it.
  template <class Done>
  bool WaitForAnswer(Done done) {
    std::unique_lock<std::mutex> lock(_stateMutex);
    return foundation::CurrentClock().WaitForMs(lock, _stateChanged, kAnswerTimeoutMs, done);
  }
  ErrInfo RequestDevInfo(bool waitForAck);
  ErrInfo RequestState(bool waitForAck);
  ErrInfo RequestInputs(bool waitForAck);
  // The models' request pattern: sends `request` with the ack wait and, with `waitForAnswer`,
  // waits until `lastAnswerId` (a member under the state lock) has moved on from its value
  // before the send; "Device response timeout expired for expected \"<answer>\"" in `result`
  // when it does not.
  ErrInfo RequestAnswer(ErrInfo result, const Network::JsonMsgPtr& request, const uint32_t& lastAnswerId,
                        std::wstring_view answer, bool waitForAnswer);
  // The description's numbers, under the state lock.
  uint32_t ControlProtocol() const;
  void Log(std::wstring text) const;
  // Whether `message` is the first answer of the type a request of ours waits for; it then takes
  // the wait's one line in full (LogUnitLine).
  bool TakeAwaited(const Network::JsonMsg& message);
  // A line a message of the unit causes. The answer a request of ours waits for writes it in
  // full: one per operation we start. Any other message, which a flood from the unit's address
  // (any host can spoof it) brings by the thousand, writes it about once a second with the count
  // `limiter` left out between, so the process's line budget stays for the rest of the program.
  // `text` is made only when it is written.
  template <class MakeText>
  void LogUnitLine(bool awaited, RepeatLimiter& limiter, MakeText&& text) const {
    uint64_t leftOut = 0;
    if (awaited) {
      Log(text());
    } else if (limiter.Admit(leftOut)) {
      limiter.Write(_log, 0, text(), leftOut);
    }
  }

  const std::shared_ptr<IDebugLog> _log;
  // Guards _info, _reportedInputs and the models' cached values; wakes the answer waits.
  mutable std::mutex _stateMutex;
  std::condition_variable _stateChanged;

 private:
  void OnDevInfo(const Network::JsonMsgDevInfo& message, const Network::SockAddr& from);
  void OnInputs(const Network::JsonMsgInputs& message);
  void OnGetTime();
  // Names the answer type a request of ours now waits for; empty: none.
  void AwaitAnswer(std::wstring_view answer);
  // Stops and releases the connection (joining its worker) and forgets the description and the
  // settings.
  void ResetConnection();
  std::shared_ptr<Network::JsonUdpConnect> Connection() const;
  // The RTP manager's record of a start: a receive channel per input, a send channel per output.
  Network::RtpManagerInfo MakeManagerInfo(const DeviceInfo& info, uint8_t payloadType) const;
  void AllocateChannelBuffers(const DeviceInfo& info);
  // "set_inputs" naming each receive channel's address, then "get_inputs"; both acknowledged.
  ErrInfo RouteInputsToChannels(const Network::RtpManagerInfo& info);
  // "set_inputs" with every input "off", then "get_inputs"; the result is dropped.
  void SwitchInputsOff();
  // Stops and deletes the RTP manager, switches the inputs off, frees the buffers and resets the
  // audio parameters.
  void ResetAudio();

  Network::INetManager& _jsonLoop;
  Network::INetManager& _rtpLoop;

  std::mutex _ackMutex;
  std::condition_variable _ackChanged;
  AckedIds _ackedIds;  // under _ackMutex

  mutable std::mutex _connectionMutex;  // the pointer; the worker reads it to answer "get_time"
  std::shared_ptr<Network::JsonUdpConnect> _connection;

  std::atomic<UnitState> _state{UnitState::Disconnected};
  DeviceSettings _settings;  // written only while no worker runs
  DeviceInfo _info;          // under _stateMutex
  std::vector<Network::SockAddr> _reportedInputs;  // under _stateMutex
  // Under _stateMutex: the answer type a request of ours waits for (a message type's constant),
  // empty when none. The operations run one at a time, so there is one at most.
  std::wstring_view _awaitedAnswer;
  RepeatLimiter _devInfoLines;
  RepeatLimiter _unexpectedTypeLines;

  // The audio: made by Start before the state turns RtpActive, read by the ticks, torn down by
  // ResetAudio once no tick can run.
  std::mutex _tickMutex;
  std::unique_ptr<Network::IRtpAudioManager> _rtpManager;
  DeviceAudioParams _audioParams;
  ChannelBuffers _captureBuffers;
  ChannelBuffers _playbackBuffers;
  std::vector<const float*> _sendPlanes;  // the playback buffers as the send takes them
  std::vector<float> _captureSamples;     // the capture buffers' samples
  std::vector<float> _playbackSamples;    // the playback buffers' samples, when the controller owns them
};

}  // namespace Kestrune
