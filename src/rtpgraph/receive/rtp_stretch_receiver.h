#pragma once
// The receive half of an RTP stretch transceiver: takes the server's RTP audio from up to two
// UDP inputs or a named packet pipe, accepts only the stream's payload type, reorders the
// packets, joins fragments or fills gaps (packet renderers), decodes or converts every packet and
// pushes its audio into a stretch buffer, from which the playback side reads at its own clock.
// It tells whether the stream is alive and is a clock source whose position counts the frames
// it rendered.
//
// Threads: datagrams, the queue, the renderer, the decoder and the pushes run on the inputs'
// socket loop thread (or the thread pushing into the pipe); reads and IsStreamOk on the playback
// thread, kept apart from the pushes by the stretch buffer's lock; Init and Deinit on the
// set-up thread while no read runs. The receive path reads the set-up through a snapshot that
// Init publishes when it has succeeded, so packets never meet a half-written set-up and a failed
// Init rejects every packet. Every datagram is hostile: one from a host that is not the stream's
// server, or shorter than its header (or, with the extension flag, than a fragment header), is
// counted and dropped unread; foreign ones are logged once a minute at most. A renderer's error
// (a peer whose timestamps jump with every packet) is logged about once a second at most.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/metrics/labels.h"
#include "foundation/statistics/repeat_limiter.h"
#include "foundation/statistics/sender_repeat_limiter.h"
#include "foundation/threads/published_ptr.h"
#include "links/packet_pipe.h"
#include "media/buffers/audio_buffer_ptr.h"
#include "media/codecs/audio_stream_decoder_sync.h"
#include "net/sync/sync_source.h"
#include "net/sync/sync_target_set.h"
#include "net/udp/udp_sock_interface.h"
#include "rtpgraph/common/rtp_log_switches.h"
#include "rtpgraph/depacketize/rtp_depacketizer_set.h"
#include "rtpgraph/receive/rtp_audio_receiver.h"
#include "rtpgraph/receive/rtp_stream_state.h"
#include "rtpgraph/render/rtp_audio_packet_renderer.h"
#include "rtpgraph/reorder/rtp_packet_queue.h"
#include "rtpgraph/stretch_buffer/sync_stretch_buffer.h"

class IDebugLog;

namespace metrics {
class Registry;
}

namespace Network {

class INetManager;
class IRtpAudioDepacketizer;
class RtpAudioReceiverMetrics;
class RtpStretchBufferMetrics;

class RtpStretchReceiver final : public IRtpAudioReceiver,
                                 public IUdpReceiver,
                                 public ISyncSource,
                                 public IPacketPipeReceiver,
                                 public std::enable_shared_from_this<RtpStretchReceiver> {
  struct Private {};

 public:
  using StreamStateHandler = RtpStreamState::Handler;
  using QueueEventHandler = std::function<void(RtpInQueueEvent)>;

  // A receiver named `name` followed by ".Receiver", its statistics under `labels` in
  // `registry`, its UDP inputs on `netManager` (which must outlive it).
  static std::shared_ptr<RtpStretchReceiver> Create(metrics::Registry& registry, const metrics::Labels& labels,
                                                    const std::wstring& name, INetManager& netManager);
  RtpStretchReceiver(Private, metrics::Registry& registry, const metrics::Labels& labels, const std::wstring& name,
                     INetManager& netManager);
  ~RtpStretchReceiver() override;

  // The receiver's statistics, then (with the State switch) the buffer's, then the buffer's own.
  bool DumpStatistics(std::wostream& out) override;
  // Deinit, then queue, stretch buffer, inputs and (compressed streams) decoder and renderer;
  // the first failing step ends it. Fails before any buffer is sized when one RTP frame would
  // exceed a second of audio.
  ErrInfo Init(const RtpReceiverSetup& setup) override;
  void Deinit() override;
  bool IsStreamOk() override;
  void Read(const media::AudioBufferPtr& buffer) override;
  // Every call may ask for a different frame count.
  void Read(float* const* channels, uint64_t frames) override;
  void ReadChannel(float* destination, uint64_t& frames, uint32_t channel) override;

  // The stretch buffer's ratio; 1.0 without one.
  double GetRatio();
  // A resynchronisation the owner noticed: counted, and the stretch buffer reinitialises.
  void OnSyncError();
  // The owner's handlers; an empty function clears one.
  void SetStreamStateHandler(StreamStateHandler handler) { _streamState.SetHandler(std::move(handler)); }
  void SetQueueEventHandler(QueueEventHandler handler);

  void OnDatagramReceived(IUdpSock* source, PacketPtr packet, const SockAddr& sender) override;
  // Dropped unhandled, so that it reaches the debug log.
  void OnError(IUdpSock* source, ErrInfo error) override;
  void OnPipePacket(PacketPtr& packet) override;
  // Targets may come and go while packets are rendered.
  void AddTarget(ISyncTarget* target) override;
  ErrInfo DelTarget(ISyncTarget* target) override;

  const std::wstring& GetName() const noexcept { return _name; }
  // Datagrams dropped because they were shorter than the header they claim.
  uint64_t GetShortDatagrams() const noexcept { return _shortDatagrams.load(); }
  // Datagrams dropped because they came from a host that is not the stream's server.
  uint64_t GetForeignDatagrams() const noexcept { return _foreignDatagrams.load(); }
  // Datagrams the input sockets dropped because their receive failed (longer than a datagram
  // buffer, or a peer's error report); owner's thread, as Init and Deinit.
  uint64_t GetDroppedReceives() const;
  const std::shared_ptr<Media::ISyncStretchBuffer>& GetStretchBuffer() const noexcept { return _stretchBuffer; }

 private:
  // What the receive path needs of the set-up, published whole by Init, with what it reads and
  // writes through, made once: the depacketizers and the float views of the stretch buffer's
  // storage (the receiving thread's own, as the pointers inside are).
  struct ActiveStream {
    RtpReceiverSetup setup;
    media::AudioFormatPtr payloadFormat;  // the LSB-first twin of the stream format
    std::unique_ptr<RtpDepacketizerSet> depacketizers;
    media::AudioBufferPtr interleavedView;  // 32-bit float at the stream's rate and channels
    media::AudioBufferPtr planarView;
    uint8_t payloadType = 0;
    bool acceptsPackets = false;  // false until an Init has succeeded
  };

  ErrInfo _initStretchBuffer(const RtpReceiverSetup& setup);
  ErrInfo _initTransport(const RtpReceiverSetup& setup);
  ErrInfo _initDecoder(const media::AudioFormat& format);
  void _initPacketQueue(const RtpReceiverSetup& setup);
  void Publish(std::shared_ptr<const ActiveStream> stream);

  // `stream` is the one published when the packet came in, loaded once for it.
  void HandlePacket(unsigned input, PacketPtr packet, std::shared_ptr<const ActiveStream> stream);
  // The datagram's sender is one of the server's addresses, or the stream names none.
  static bool FromServer(const ActiveStream& stream, const SockAddr& sender);
  void DropForeign(const SockAddr& sender);
  bool Accepts(const ActiveStream& stream, uint8_t payloadType) const;
  void MakeSilenceTemplate(const ActiveStream& stream, const Packet& packet);
  void OnQueueDelivery(PacketPtr packet);
  // Drops a renderer's result: an error reaches the log about once a second, with the count of
  // those left out between.
  void DropRendererResult(ErrInfo result);
  void OnQueueEvent(RtpInQueueEvent event);
  // Renders one packet into the stretch buffer; the frames it added.
  uint64_t Render(Packet& packet);
  uint64_t PushToStretchBuffer(Packet& packet, const ActiveStream& stream);
  void PullDone(int64_t start, bool ok);

  const std::wstring _name;
  const std::shared_ptr<IDebugLog> _log;
  const RtpLogSwitches _switches;
  metrics::Registry& _registry;
  std::unique_ptr<RtpAudioReceiverMetrics> _metrics;
  std::unique_ptr<RtpStretchBufferMetrics> _bufferMetrics;
  RtpReceiverSetup _setup;
  PublishedPtr<const ActiveStream> _active;
  std::shared_ptr<const ActiveStream> _receiving;  // receiving thread: the stream of the packet in hand
  INetManager& _netManager;
  std::array<std::shared_ptr<IUdpSock>, 2> _inputs;
  std::shared_ptr<PacketPipe> _pipe;
  RtpPacketQueue _queue;
  bool _queueListening = false;
  // Held only while the set is changed or notified: no file or network work is done under it.
  std::mutex _targetsMutex;
  SyncTargetSet _targets;
  std::unique_ptr<IRtpAudioPacketRenderer> _renderer;
  RepeatLimiter _rendererErrorLines;
  std::shared_ptr<Media::ISyncStretchBuffer> _stretchBuffer;
  std::mutex _handlerMutex;
  QueueEventHandler _queueEventHandler;
  media::AudioStreamDecoderSyncPtr _decoder;
  RtpStreamState _streamState;
  PacketPtr _silenceTemplate;
  uint64_t _renderedPosition = 0;
  media::AudioBufferPtr _decodeBuffer;
  media::AudioBufferPtr _pullBuffer;
  std::atomic<uint64_t> _shortDatagrams{0};
  uint64_t _shortDatagramsReported = 0;
  std::atomic<uint64_t> _foreignDatagrams{0};
  uint64_t _foreignDatagramsReported = 0;
  // The foreign-host line; both inputs' threads ask it.
  SenderRepeatLimiter _foreignLines;  // per sending host
};

}  // namespace Network
