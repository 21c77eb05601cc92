#include "rtp_side.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <vector>

#include "udp_socket.h"
#include "wav_file.h"

namespace fake_servers {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kSlice = std::chrono::milliseconds(200);  // how often a streaming server's receive thread looks up
// How often a server that is not sending looks up: within a packet of the ingest's first one it
// answers, as a server does, since the ingest's pre-roll runs down from its first pull.
constexpr auto kStartSlice = std::chrono::milliseconds(10);
// Binary frames come from one link at a time; another link takes over when this one is quiet.
constexpr auto kLinkHandover = std::chrono::milliseconds(200);

// A time of the steady clock as seconds since 1970 on the system clock.
double EpochSeconds(Clock::time_point at) {
  const auto wall = std::chrono::system_clock::now() +
                    std::chrono::duration_cast<std::chrono::system_clock::duration>(at - Clock::now());
  return std::chrono::duration<double>(wall.time_since_epoch()).count();
}

// The block of `count` frames of `channel` from `start` against exp(-i·step·n), n counted from
// the start of the audio: a tone at exactly `step` gives the same phase in every block.
std::complex<double> Projection(const rtp_peer::WavAudio& audio, uint16_t channel, size_t start, size_t count,
                                double step) {
  std::complex<double> sum;
  for (size_t i = start; i < start + count; ++i) {
    sum += static_cast<double>(audio.samples[i * audio.channels + channel]) *
           std::polar(1.0, -step * static_cast<double>(i));
  }
  return sum;
}

// The energy of the least-squares fit g^T G^-1 g of the first `terms` basis functions, from
// their Gram matrix G and the signal's projections g; none when G is singular.
std::optional<double> FittedEnergy(const double (&gram)[4][4], const double (&projected)[4], int terms) {
  double a[4][5];
  for (int k = 0; k < terms; ++k) {
    for (int m = 0; m < terms; ++m) a[k][m] = gram[k][m];
    a[k][terms] = projected[k];
  }
  for (int column = 0; column < terms; ++column) {
    int pivot = column;
    for (int row = column + 1; row < terms; ++row) {
      if (std::abs(a[row][column]) > std::abs(a[pivot][column])) pivot = row;
    }
    if (std::abs(a[pivot][column]) < 1e-12) return std::nullopt;
    std::swap(a[pivot], a[column]);
    for (int row = column + 1; row < terms; ++row) {
      const double factor = a[row][column] / a[column][column];
      for (int m = column; m <= terms; ++m) a[row][m] -= factor * a[column][m];
    }
  }
  double solution[4] = {};
  double energy = 0;
  for (int k = terms - 1; k >= 0; --k) {
    double value = a[k][terms];
    for (int m = k + 1; m < terms; ++m) value -= a[k][m] * solution[m];
    solution[k] = value / a[k][k];
    energy += solution[k] * projected[k];
  }
  return energy;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

nlohmann::json ToneCheck::ToJson() const {
  return {{"blocks", blocks}, {"min_snr_db", minSnrDb}, {"median_snr_db", medianSnrDb}, {"level_db", levelDb}};
}

std::vector<ToneBlock> ToneBlocks(const rtp_peer::WavAudio& audio, double frequency, double skipSeconds, ToneFit fit,
                                  double blockSeconds) {
  std::vector<ToneBlock> blocks;
  const auto block = static_cast<size_t>(blockSeconds * audio.sampleRate);
  if (audio.channels == 0 || audio.sampleRate == 0 || frequency <= 0 || block < 2) return blocks;
  const size_t frames = audio.samples.size() / audio.channels;
  const auto first = static_cast<size_t>(skipSeconds * audio.sampleRate);
  const double nominal = 2 * M_PI * frequency / audio.sampleRate;
  for (size_t start = first; start + block <= frames; start += block) {
    for (uint16_t channel = 0; channel < audio.channels; ++channel) {
      double step = nominal;
      if (fit == ToneFit::Drifting) {
        // The pitch from the phase between the halves of at least 100 ms from the block's start
        // (over a few cycles the projections would also take in the tone's mirror image).
        const size_t span = std::min(frames, std::max(block, size_t{audio.sampleRate} / 10));
        const size_t from = std::min(start, frames - span), half = span / 2;
        const std::complex<double> early = Projection(audio, channel, from, half, nominal);
        const std::complex<double> late = Projection(audio, channel, from + half, half, nominal);
        if (std::abs(early) > 0 && std::abs(late) > 0) step += std::arg(late / early) / static_cast<double>(half);
      }
      // Least squares of a·sin + b·cos over the block; a drifting tone also takes u·sin and
      // u·cos, u running linearly over the block, which follow a pitch still a little off (and a
      // change of it inside the block) to first order.
      const int terms = fit == ToneFit::Drifting ? 4 : 2;
      double gram[4][4] = {}, projected[4] = {}, xx = 0;
      for (size_t i = 0; i < block; ++i) {
        const double phase = step * static_cast<double>(i);
        const double u = static_cast<double>(i) / static_cast<double>(block) - 0.5;
        const double basis[4] = {std::sin(phase), std::cos(phase), u * std::sin(phase), u * std::cos(phase)};
        const double x = audio.samples[(start + i) * audio.channels + channel];
        for (int k = 0; k < terms; ++k) {
          projected[k] += x * basis[k];
          for (int m = 0; m < terms; ++m) gram[k][m] += basis[k] * basis[m];
        }
        xx += x * x;
      }
      const std::optional<double> energy = FittedEnergy(gram, projected, terms);
      if (!energy) continue;
      const double fitted = *energy;
      const double residual = std::max(xx - fitted, 1e-30);
      ToneBlock& judged = blocks.emplace_back();
      judged.frame = start;
      judged.channel = channel;
      if (fitted > 0) {
        judged.snrDb = 10 * std::log10(fitted / residual);
        judged.levelDb = 10 * std::log10(fitted / static_cast<double>(block));
      }
    }
  }
  return blocks;
}

ToneCheck SummariseTone(const std::vector<ToneBlock>& blocks) {
  ToneCheck check;
  if (blocks.empty()) return check;
  std::vector<double> snrs, levels;
  for (const ToneBlock& block : blocks) {
    snrs.push_back(block.snrDb);
    levels.push_back(block.levelDb);
  }
  check.blocks = snrs.size();
  check.minSnrDb = *std::min_element(snrs.begin(), snrs.end());
  check.medianSnrDb = Median(snrs);
  check.levelDb = Median(levels);
  return check;
}

ToneCheck CheckTone(const rtp_peer::WavAudio& audio, double frequency, double skipSeconds, ToneFit fit,
                    double blockSeconds) {
  return SummariseTone(ToneBlocks(audio, frequency, skipSeconds, fit, blockSeconds));
}

double ToneFrequencyOffsetPpm(const rtp_peer::WavAudio& audio, double frequency, double fromSeconds, double toSeconds) {
  if (audio.channels == 0 || audio.sampleRate == 0 || frequency <= 0) return 0;
  const size_t frames = audio.samples.size() / audio.channels;
  const size_t block = audio.sampleRate / 10;
  const double step = 2 * M_PI * frequency / audio.sampleRate;
  const auto first = static_cast<size_t>(std::max(fromSeconds, 0.0) * audio.sampleRate);
  const size_t end = std::min(frames, static_cast<size_t>(std::max(toSeconds, 0.0) * audio.sampleRate));
  double gained = 0;
  size_t steps = 0;
  std::complex<double> previous;
  for (size_t start = first; start + block <= end; start += block) {
    const std::complex<double> current = Projection(audio, 0, start, block, step);
    if (start != first) {
      gained += std::arg(current * std::conj(previous));
      ++steps;
    }
    previous = current;
  }
  if (steps == 0) return 0;
  return gained / (step * static_cast<double>(steps * block)) * 1e6;
}

rtp_peer::StreamFormat OfferFormat(const RtpOffer& offer, uint16_t channels) {
  using rtp_peer::Codec;
  static const std::pair<const char*, Codec> kCodecs[] = {{"PCM16Fixed", Codec::Pcm16},  {"PCM24Fixed", Codec::Pcm24},
                                                          {"PCM32Fixed", Codec::Pcm32},  {"PCM32Float", Codec::PcmFloat},
                                                          {"OPUS", Codec::Opus},         {"CompressedPCM", Codec::CompressedPcm}};
  rtp_peer::StreamFormat format;
  const auto* codec = std::find_if(std::begin(kCodecs), std::end(kCodecs),
                                   [&](const auto& entry) { return offer.codecType == entry.first; });
  if (codec == std::end(kCodecs)) throw std::runtime_error("rtp side: no RTP peer codec for " + offer.codecType);
  format.codec = codec->second;
  format.sampleRate = offer.sampleRate;
  format.channels = channels;
  format.packetMs = offer.packetMs;
  format.overPipe = offer.streamingProtocol == "RtpOverTcp";
  return format;
}

struct RtpSide::Server {
  ServerId id = ServerId::A;
  std::unique_ptr<rtp_peer::UdpSocket> socket;
  std::thread receiveThread;

  mutable std::mutex mutex;  // everything below but the sender's thread and flags
  std::string ingestAddress;  // from the ingest's login
  uint16_t ingestPort = 0;
  uint16_t channels = 0;
  std::unique_ptr<rtp_peer::RtpReceiver> receiver;
  std::optional<Clock::time_point> lastPacket;
  uint64_t packets = 0;         // ingest datagrams taken
  bool overLink = false;        // the last one came as a binary frame
  int link = -1;                // the link binary frames are taken from
  Clock::time_point linkLast;   // the last frame taken from it
  uint64_t senderRuns = 0;
  nlohmann::json sent = nlohmann::json::array();  // one summary per sender run
  std::vector<rtp_peer::SendStall> stalls;        // of every sender run

  std::thread senderThread;
  std::atomic<bool> senderStop{false};
  std::atomic<bool> sending{false};
  std::atomic<uint64_t> sentDatagrams{0};
};

RtpSide::RtpSide(FakeServerPair& pair, RtpSideOptions options, std::function<void(const std::string&)> lineSink)
    : _pair(pair), _options(std::move(options)), _lineSink(std::move(lineSink)) {
  for (ServerId id : {ServerId::A, ServerId::B}) {
    _servers[Index(id)] = std::make_unique<Server>();
    _servers[Index(id)]->id = id;
  }
}

RtpSide::~RtpSide() { Stop(); }

void RtpSide::Line(const std::string& text) const {
  if (_lineSink) _lineSink(text);
}

void RtpSide::Start() {
  for (auto& server : _servers) {
    const std::vector<std::string>& addresses = _pair.Addresses(server->id);
    if (addresses.empty() || _pair.Port(server->id) == 0) continue;  // a disabled server
    server->socket = std::make_unique<rtp_peer::UdpSocket>(addresses.front(), _pair.Offer().rtpPort);
    Line(std::string("server ") + Letter(server->id) + ": RTP on " + addresses.front() + ":" +
         std::to_string(server->socket->Port()));
  }
  for (auto& server : _servers) {
    if (server->socket) server->receiveThread = std::thread([this, s = server.get()] { ReceiveLoop(*s); });
  }
}

void RtpSide::Stop() {
  if (_stopped) return;
  _stopped = true;
  _stopping = true;
  for (auto& server : _servers) {
    if (server->receiveThread.joinable()) server->receiveThread.join();
    StopSender(*server);
  }
  if (_options.outFolder.empty()) return;
  std::filesystem::create_directories(_options.outFolder);
  for (auto& server : _servers) {
    if (!server->socket) continue;
    const std::string base = std::string("server-") + Letter(server->id);
    rtp_peer::WavAudio audio = ReceivedAudio(server->id);
    if (!audio.samples.empty()) rtp_peer::WriteWav(_options.outFolder / (base + ".wav"), audio);
    std::ofstream(_options.outFolder / (base + ".json")) << Verdict(server->id).dump(2) << "\n";
  }
}

void RtpSide::OnRecord(const LinkRecord& record) {
  Server& server = *_servers[Index(record.server)];
  if (record.kind == LinkRecord::Kind::Binary) {
    OnIngestPacket(server, record.payload.data(), record.payload.size(), true, record.link);
    return;
  }
  if (record.kind != LinkRecord::Kind::Json || record.Type() != "login") return;
  const nlohmann::json& login = record.message;
  std::lock_guard lock(server.mutex);
  server.ingestAddress = login.value("rtp-addr", std::string());
  server.ingestPort = login.value("rtp-port", uint16_t{0});
  server.channels = login.value("num-chans", uint16_t{0});
}

void RtpSide::OnIngestPacket(Server& server, const uint8_t* data, size_t size, bool overLink, int link) {
  const Clock::time_point now = Clock::now();
  std::lock_guard lock(server.mutex);
  if (overLink) {
    if (server.link != link && server.link >= 0 && now - server.linkLast < kLinkHandover) return;
    server.link = link;
    server.linkLast = now;
  }
  if (!server.receiver) {
    // The ingest streams the channel count it logged in with; one when it has not logged in here.
    const auto channels = static_cast<uint16_t>(std::max<uint16_t>(server.channels, 1));
    try {
      server.receiver = std::make_unique<rtp_peer::RtpReceiver>(
          rtp_peer::ReceiverOptions{OfferFormat(_pair.Offer(), channels), false, 600});
    } catch (const std::exception& error) {
      Line(std::string("server ") + Letter(server.id) + ": cannot take the ingest's RTP: " + error.what());
      return;
    }
  }
  server.receiver->OnDatagram(data, size, now);
  // Taken once the datagram is handled: the receiver keeps the whole stream, and growing its
  // store may take this thread a second on a busy machine, which must not read as a quiet ingest
  // (the sender would stop and start again from its first sequence number).
  server.lastPacket = Clock::now();
  server.overLink = overLink;
  ++server.packets;
}

void RtpSide::ReceiveLoop(Server& server) {
  uint64_t packetsBefore = 0, sentBefore = 0;
  Clock::time_point second = Clock::now() + std::chrono::seconds(1);
  while (!_stopping) {
    server.socket->Receive(server.sending ? kSlice : kStartSlice, std::chrono::milliseconds(0),
                           [&](const uint8_t* data, size_t size) { OnIngestPacket(server, data, size, false, -1); });
    bool streaming = false;
    bool known = false;
    uint64_t packets = 0;
    {
      std::lock_guard lock(server.mutex);
      streaming = server.lastPacket && Clock::now() - *server.lastPacket < _options.quiet;
      known = !server.ingestAddress.empty() && server.ingestPort != 0;
      packets = server.packets;
    }
    // A server streams back while the ingest streams to it, as the active server does.
    if (_options.send && streaming && (known || server.overLink) && !server.sending) StartSender(server);
    if (!streaming && server.sending) StopSender(server);
    const Clock::time_point now = Clock::now();
    if (now >= second) {
      const uint64_t sent = server.sentDatagrams;
      if (packets != packetsBefore || sent != sentBefore) {
        // The loop looks up every slice, so a "second" is a little longer: rates by the real time.
        const double seconds = std::chrono::duration<double>(now - second).count() + 1;
        const auto rate = [seconds](uint64_t count) { return std::to_string(std::lround(static_cast<double>(count) / seconds)); };
        Line(std::string("server ") + Letter(server.id) + ": RTP in " + rate(packets - packetsBefore) +
             " packets/s, out " + rate(sent - sentBefore) + " packets/s");
      }
      packetsBefore = packets;
      sentBefore = sent;
      second = now + std::chrono::seconds(1);
    }
  }
}

void RtpSide::StartSender(Server& server) {
  StopSender(server);  // joins a run that ended by itself
  rtp_peer::SenderOptions sender;
  std::string address;
  uint16_t port = 0;
  bool overLink = false;
  int link = 0;
  {
    std::lock_guard lock(server.mutex);
    try {
      sender.format = OfferFormat(_pair.Offer(), std::max<uint16_t>(server.channels, 1));
    } catch (const std::exception& error) {
      Line(std::string("server ") + Letter(server.id) + ": cannot send: " + error.what());
      return;
    }
    address = server.ingestAddress;
    port = server.ingestPort;
    overLink = server.overLink;
    link = server.link;
    ++server.senderRuns;
  }
  sender.format.overPipe = overLink;
  sender.source = _options.signal;
  sender.ppm = _options.ppm;
  sender.seconds = 1e7;
  sender.impairment = _options.impairment;
  sender.ssrc = overLink ? 0 : port;
  sender.stop = &server.senderStop;
  sender.onStall = [this, &server](const rtp_peer::SendStall& stall) {
    Line(std::string("server ") + Letter(server.id) + ": sent " + std::to_string(stall.packets) +
         " packets late, the latest by " + std::to_string(std::lround(stall.worstLateMs)) + " ms");
    std::lock_guard lock(server.mutex);
    server.stalls.push_back(stall);
  };
  server.senderStop = false;
  server.sending = true;
  Line(std::string("server ") + Letter(server.id) + ": sending " + _options.signal + " at " +
       std::to_string(_options.ppm) + " ppm to " + (overLink ? "link " + std::to_string(link) : address + ":" + std::to_string(port)));
  server.senderThread = std::thread([this, &server, sender, address, port, overLink, link] {
    if (_options.realTimePriority > 0) {
      sched_param param{};
      param.sched_priority = _options.realTimePriority;
      if (const int error = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param); error != 0) {
        Line(std::string("server ") + Letter(server.id) + ": sending at normal priority: " + std::strerror(error));
      }
    }
    std::function<void(const rtp_peer::Bytes&)> sink;
    if (overLink) {
      sink = [&](const rtp_peer::Bytes& datagram) {
        _pair.SendBinary(server.id, datagram, link);
        ++server.sentDatagrams;
      };
    } else {
      sink = [&](const rtp_peer::Bytes& datagram) {
        if (server.socket->SendTo(address, port, datagram)) ++server.sentDatagrams;
      };
    }
    nlohmann::json summary;
    try {
      summary = rtp_peer::RunSender(sender, sink).ToJson();
    } catch (const std::exception& error) {
      summary = {{"error", error.what()}};
      Line(std::string("server ") + Letter(server.id) + ": sender: " + error.what());
    }
    std::lock_guard lock(server.mutex);
    server.sent.push_back(std::move(summary));
  });
}

void RtpSide::StopSender(Server& server) {
  server.senderStop = true;
  if (server.senderThread.joinable()) server.senderThread.join();
  if (server.sending.exchange(false)) Line(std::string("server ") + Letter(server.id) + ": stopped sending");
}

nlohmann::json RtpSide::Verdict(ServerId id) const {
  const Server& server = *_servers[Index(id)];
  nlohmann::json verdict = {{"server", Letter(id)}};
  rtp_peer::WavAudio audio;
  {
    std::lock_guard lock(server.mutex);
    verdict["received"] = server.receiver ? server.receiver->Summary().ToJson() : nlohmann::json();
    verdict["over_link"] = server.overLink;
    verdict["sender_runs"] = server.senderRuns;
    verdict["sent"] = server.sent;
    // In seconds since 1970, so that a run's other records (its debug log) can be set beside them.
    nlohmann::json stalls = nlohmann::json::array();
    for (const rtp_peer::SendStall& stall : server.stalls) {
      stalls.push_back({{"from_s", EpochSeconds(stall.begin)}, {"to_s", EpochSeconds(stall.end)},
                        {"packets", stall.packets}, {"worst_late_ms", stall.worstLateMs}});
    }
    verdict["send_stalls"] = std::move(stalls);
    if (server.receiver && _options.toneHz > 0) audio = server.receiver->Audio();
  }
  verdict["sent_datagrams"] = server.sentDatagrams.load();
  if (!audio.samples.empty()) verdict["tone"] = CheckTone(audio, _options.toneHz).ToJson();
  return verdict;
}

rtp_peer::WavAudio RtpSide::ReceivedAudio(ServerId id) const {
  const Server& server = *_servers[Index(id)];
  std::lock_guard lock(server.mutex);
  return server.receiver ? server.receiver->Audio() : rtp_peer::WavAudio{};
}

rtp_peer::ArrivalTimes RtpSide::ReceivedArrivals(ServerId id) const {
  const Server& server = *_servers[Index(id)];
  std::lock_guard lock(server.mutex);
  return server.receiver ? server.receiver->Arrivals() : rtp_peer::ArrivalTimes{};
}

std::vector<rtp_peer::StreamBreak> RtpSide::ReceivedBreaks(ServerId id) const {
  const Server& server = *_servers[Index(id)];
  std::lock_guard lock(server.mutex);
  return server.receiver ? server.receiver->Breaks() : std::vector<rtp_peer::StreamBreak>{};
}

uint64_t RtpSide::PacketsReceived(ServerId id) const {
  const Server& server = *_servers[Index(id)];
  std::lock_guard lock(server.mutex);
  return server.packets;
}

bool RtpSide::Sending(ServerId id) const { return _servers[Index(id)]->sending; }

std::vector<rtp_peer::SendStall> RtpSide::SendStalls(ServerId id) const {
  const Server& server = *_servers[Index(id)];
  std::lock_guard lock(server.mutex);
  return server.stalls;
}

}  // namespace fake_servers
