#pragma once
// Paces a stream whose capture channels arrive on their own: each channel is written into its own
// stretched buffer, and a clock of the renderer's own (a sync manager, on its thread) pulls one
// RTP frame of every channel per tick and hands it to the sender's write, whether or not anything
// was written since. Threads: the capture thread writes channels, the clock's thread pulls and
// sends, the sender's Init and Deinit thread sets up and tears down.

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include "foundation/errors/err_info.h"
#include "foundation/metrics/registry.h"
#include "media/buffers/audio_buffer_ptr.h"
#include "net/sync/sync_manager_interface.h"
#include "rtpgraph/common/rtp_log_switches.h"
#include "rtpgraph/send/rtp_sender_setup.h"
#include "rtpgraph/stretch_buffer/sync_stretch_buffer.h"

class IDebugLog;

namespace Network {

class IRtpAudioSender;

class RtpAudioChannelsRenderer final : public ISyncTarget {
 public:
  // `name` is the sender's; `sender` owns the renderer. The clock runs on its own thread, or with
  // `syncType` kTypeExternalTick on whoever calls its Tick (tests).
  RtpAudioChannelsRenderer(metrics::Registry& registry, const std::wstring& name, IRtpAudioSender* sender,
                           std::shared_ptr<IDebugLog> log, uint32_t syncType = ISyncManager::kTypeOwnThread);
  ~RtpAudioChannelsRenderer() override;
  RtpAudioChannelsRenderer(const RtpAudioChannelsRenderer&) = delete;
  RtpAudioChannelsRenderer& operator=(const RtpAudioChannelsRenderer&) = delete;

  // Makes the channels buffer and starts the clock at one tick per RTP frame. Fails for a rate
  // below 1000 Hz or a set-up without samples per RTP frame, when no channels buffer is made, and
  // when the clock does not start.
  ErrInfo Init(const RtpSenderSetup& setup);
  // Stops the clock; a tick still under way finds no sender.
  void Deinit();
  // `frames` samples of channel `channel`; nothing for 0 frames.
  void WriteChannel(const float* samples, uint64_t frames, uint32_t channel);
  // The sender's statistics, and with the State switch the buffer's.
  bool DumpStatistics(std::wostream& out);

  void OnSync(ISyncSource* source, int64_t position, uint32_t rate) override;

  ISyncManager& GetSyncManager() noexcept { return *_syncManager; }

 private:
  ErrInfo InitStretchBuffer(const RtpSenderSetup& setup);
  void StopClock();

  const std::wstring _name;
  std::atomic<IRtpAudioSender*> _sender;
  RtpSenderSetup _setup;
  const std::shared_ptr<IDebugLog> _log;
  const RtpLogSwitches _switches;
  metrics::Registry& _registry;
  const uint32_t _syncType;
  std::unique_ptr<ISyncManager> _syncManager;
  std::shared_ptr<Media::IAsyncStretchBuffer> _buffer;
  media::AudioBufferPtr _frame;  // one RTP frame, planar float
};

}  // namespace Network
