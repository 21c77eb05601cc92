#pragma once
// One bidirectional RTP audio stream: a stretch receiver that turns the server's packets into
// audio for the playback device, and a sender (a stretch sender when the stream's device clock
// follows the receiver's) that turns captured audio into packets for the server. Writes pass the
// inverse of the receiver's stretch ratio to a stretch sender first; the receiver's stream-state
// events reach the owner as input events. No lock of its own: Init, Deinit, Start, Stop and
// SetEventHandler come from one control thread while the devices are stopped; reads come from the
// playback thread, writes from the capture thread.

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "foundation/threads/published_ptr.h"
#include "rtpgraph/common/rtp_log_switches.h"
#include "rtpgraph/receive/rtp_stretch_receiver_event.h"
#include "rtpgraph/send/rtp_audio_sender.h"
#include "rtpgraph/transceiver/rtp_io.h"

class IDebugLog;

namespace Network {

class RtpStretchReceiver;

// The input event a receiver's stream-state event becomes: stream OK is input OK, stream error is
// input in error; any other value becomes none.
std::optional<RtpInputEvent> InputEventFor(RtpStretchReceiverEvent event) noexcept;

class RtpStretchTransceiver final : public IRtpIo {
 public:
  // Always owned by a shared pointer that knows its own weak reference.
  static std::shared_ptr<RtpStretchTransceiver> Create(metrics::Registry& registry, INetManager& netManager,
                                                       const std::wstring& name);
  ~RtpStretchTransceiver() override;

  bool DumpStatistics(std::wostream& out) override;
  // Deinit, then the receive side and the send side as the parameters ask; the first failure is
  // the result, leaving what was built before it. A format no sender takes fails.
  ErrInfo Init(const Quorvel::Core::ClientRtpParams& params) override;
  // Stops; the sender goes, the receiver is deinitialised and kept.
  void Deinit() override;
  ErrInfo Start() override;
  void Stop() override;
  bool IsStarted() const override { return _started.load(); }
  const Quorvel::Core::ClientRtpParams& GetParams() const override { return _params; }

  void Read(std::span<float* const> channels, uint64_t frames) override;
  void Read(const media::AudioBufferPtr& buffer) override;
  void ReadChannel(float* destination, uint64_t& frames, uint32_t channel) override;
  void Write(std::span<const float* const> channels, uint64_t frames) override;
  void Write(const media::AudioBufferPtr& buffer) override;
  void WriteChannel(const float* samples, uint64_t& frames, uint32_t channel) override;

  bool IsStreamOk() override;
  void SetEventHandler(EventHandler handler) override;
  void OnSyncError() override;

  const std::wstring& GetName() const noexcept { return _name; }
  // The parts, for the owner's statistics and for tests; empty when not built.
  const std::shared_ptr<RtpStretchReceiver>& GetReceiver() const noexcept { return _receiver; }
  IRtpAudioSender* GetSender() const noexcept { return _sender.get(); }
  IRtpAudioStretchSender* GetStretchSender() const noexcept { return _stretchSender; }

 private:
  struct Private {};

 public:
  RtpStretchTransceiver(Private, metrics::Registry& registry, INetManager& netManager, const std::wstring& name);

 private:
  ErrInfo BuildReceiver(const Quorvel::Core::ClientRtpParams& params);
  ErrInfo BuildSender(const Quorvel::Core::ClientRtpParams& params);
  void ReleaseReceiverHandlers();
  // Before a write: the stretch sender follows the receiver's clock.
  void PassRatio();
  void OnReceiverEvent(RtpStretchReceiverEvent event);

  std::weak_ptr<RtpStretchTransceiver> _self;
  metrics::Registry& _registry;
  INetManager& _netManager;
  const std::wstring _name;
  const std::shared_ptr<IDebugLog> _log;
  const RtpLogSwitches _switches;
  std::shared_ptr<RtpStretchReceiver> _receiver;
  std::unique_ptr<IRtpAudioSender> _sender;
  IRtpAudioStretchSender* _stretchSender = nullptr;  // the sender, when it stretches
  // Replaced on the control thread while a receiver thread may call it.
  PublishedPtr<const EventHandler> _handler;
  Quorvel::Core::ClientRtpParams _params;
  std::atomic<bool> _started{false};
};

}  // namespace Network
