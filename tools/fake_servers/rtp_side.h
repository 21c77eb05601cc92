#pragma once
// The audio side of the fake server pair: each server takes the ingest's RTP on its RTP port
// (UDP) or as binary frames of its links, and while the ingest streams to it, streams its own
// signal back to where the ingest's login said it receives, at a chosen clock offset and
// optionally impaired. At the end it writes per server what it heard as a WAV file and a JSON
// verdict (packets, losses, sequence errors, tone check, what it sent and when it sent late).
// Built on the RTP test peer.
//
// Threads: one receive thread per server (its UDP socket, the once-a-second rates and the
// sender's start and stop) and one sender thread per streaming server. OnRecord runs on the
// pair's loop thread and never blocks.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_server_pair.h"
#include "impairment.h"
#include "rtp_receiver.h"
#include "rtp_sender.h"
#include "stream_format.h"

namespace fake_servers {

struct RtpSideOptions {
  std::string signal = "sine:440";        // what a server sends: sine[:FREQ], impulse[:MS], index, wav:PATH
  double ppm = 100;                       // the servers' clock against this machine's
  rtp_peer::ImpairmentOptions impairment;  // applied to what the servers send
  std::filesystem::path outFolder;        // "server-A.wav", "server-A.json" ...; empty: no files
  double toneHz = 1000;                   // the tone the ingest is expected to send; 0: no tone check
  std::chrono::milliseconds quiet{1000};  // the ingest counts as no longer streaming after this
  bool send = true;                       // false: the servers only listen
  // The sender threads ask for SCHED_FIFO at this priority (1..99), as the program's audio threads
  // do in a run; where the system refuses, they send at normal priority and say so. 0: normal.
  int realTimePriority = 0;
};

// The tone check of a received signal: the signal fitted block by block (100 ms unless said
// otherwise) with a sine of the expected frequency; the SNR of a block is the fit against what
// is left. Blocks that hold silence from gaps count as failed.
//
// A stretch buffer that follows a drifting clock plays the tone some ppm off its frequency while
// its ratio settles, and over 100 ms 12 ppm already leave only 60 dB to a fit at the exact
// frequency. `ToneFit::Drifting` fits each block at the pitch measured over at least 100 ms
// from its start (the phase between two halves), with two more terms that follow what is left
// of a pitch error, or a step of it, to first order; its SNR tells clicks, gaps and resampling
// noise, not the pitch. ToneFrequencyOffsetPpm tells the pitch.
enum class ToneFit { Exact, Drifting };
struct ToneCheck {
  uint64_t blocks = 0;
  double minSnrDb = 0;
  double medianSnrDb = 0;
  double levelDb = -200;  // RMS of the fitted sine, dBFS (median over blocks)
  nlohmann::json ToJson() const;
};
ToneCheck CheckTone(const rtp_peer::WavAudio& audio, double frequency, double skipSeconds = 0.5,
                    ToneFit fit = ToneFit::Exact, double blockSeconds = 0.1);
// The blocks of such a check one by one, for a judgement that leaves some out, and their summary.
struct ToneBlock {
  size_t frame = 0;  // the block's first frame
  uint16_t channel = 0;
  double snrDb = -200;
  double levelDb = -200;
};
std::vector<ToneBlock> ToneBlocks(const rtp_peer::WavAudio& audio, double frequency, double skipSeconds = 0.5,
                                  ToneFit fit = ToneFit::Exact, double blockSeconds = 0.1);
ToneCheck SummariseTone(const std::vector<ToneBlock>& blocks);
// The mean frequency of the tone near `frequency` in channel 0 between the two times, as ppm
// from `frequency`: the phase it gained against `frequency`, followed in 100 ms steps (so up to
// about ±5000 ppm at 1 kHz); 0 when the span holds less than two steps.
double ToneFrequencyOffsetPpm(const rtp_peer::WavAudio& audio, double frequency, double fromSeconds, double toSeconds);

// The format the servers stream in, as the pair's offer and the ingest's login give it.
// Throws std::runtime_error for a codec the peer does not speak.
rtp_peer::StreamFormat OfferFormat(const RtpOffer& offer, uint16_t channels);

class RtpSide {
 public:
  RtpSide(FakeServerPair& pair, RtpSideOptions options, std::function<void(const std::string&)> lineSink = {});
  ~RtpSide();  // Stop
  RtpSide(const RtpSide&) = delete;
  RtpSide& operator=(const RtpSide&) = delete;

  // Binds each enabled server's UDP socket on its first address and the offer's RTP port and
  // starts the receive threads. Throws std::runtime_error when a port cannot be bound.
  void Start();
  // Stops the senders and receive threads and writes the files. Idempotent.
  void Stop();

  // The pair's record handler: a login tells where the ingest receives and how many channels it
  // streams; binary frames carry its RTP over the link.
  void OnRecord(const LinkRecord& record);

  // What a server has heard so far, and what it has sent.
  nlohmann::json Verdict(ServerId server) const;
  rtp_peer::WavAudio ReceivedAudio(ServerId server) const;
  // When the packets carrying ReceivedAudio's frames arrived.
  rtp_peer::ArrivalTimes ReceivedArrivals(ServerId server) const;
  // The breaks of the ingest's stream's order a server has seen, with their arrival times.
  std::vector<rtp_peer::StreamBreak> ReceivedBreaks(ServerId server) const;
  // Datagrams of the ingest's RTP a server has taken so far.
  uint64_t PacketsReceived(ServerId server) const;
  // Whether the server streams its signal to the ingest now.
  bool Sending(ServerId server) const;
  // The stretches a server's sender has sent late so far (its thread was held), in order.
  std::vector<rtp_peer::SendStall> SendStalls(ServerId server) const;

 private:
  struct Server;
  void ReceiveLoop(Server& server);
  void OnIngestPacket(Server& server, const uint8_t* data, size_t size, bool overLink, int link);
  void StartSender(Server& server);
  void StopSender(Server& server);
  void Line(const std::string& text) const;

  FakeServerPair& _pair;
  RtpSideOptions _options;
  std::function<void(const std::string&)> _lineSink;
  std::unique_ptr<Server> _servers[2];
  std::atomic<bool> _stopping{false};
  bool _stopped = false;
};

}  // namespace fake_servers
