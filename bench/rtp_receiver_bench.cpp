// The RTP receive path per packet. Through a pipe, from the datagram (copied into a new packet,
// as a control link's frame reader does) to the stretch-buffer push: PCM 16-bit stereo in 5 ms
// packets and Opus stereo in 20 ms frames, beside a bare memcpy of the payload and a bare
// opus_decode_float of the same frames. Over UDP, from sendto through the receiver's socket loop
// (recvfrom, queue, depacketizer, push) until every packet of a burst of 50 has been taken in,
// beside sendto and recvfrom of the same datagrams on one thread.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <opus/opus.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "loopback_udp.h"
#include "media/buffers/audio_buffer.h"
#include "net/rtp/rtp_header.h"
#include "support/receiver_fixture.h"
#include "support/render_counter.h"

namespace {

using rtp_graph_test::Bytes;

rtp_peer::StreamFormat Format(bool opus) {
  rtp_peer::StreamFormat format;
  // PCM keeps 5 ms, which is 240 samples per channel at 48 kHz; Opus replaces both the codec and
  // the length, so a packet then holds 960.
  format.packetMs = 5;
  if (opus) {
    format.codec = rtp_peer::Codec::Opus;
    format.packetMs = 20;
  }
  return format;
}

void ReceivePackets(benchmark::State& state, bool opus) {
  const rtp_peer::StreamFormat format = Format(opus);
  const uint32_t frames = format.FrameSamples();
  // Fifty packets' worth of a 1 kHz sine are made before the timing starts, so neither the tone
  // nor its encoding is part of the measurement.
  const std::vector<Bytes> datagrams = rtp_graph_test::PeerDatagrams(format, uint64_t{frames} * 50, 0, "sine:1000");
  rtp_graph_test::ReceiverBench bench;
  auto receiver = bench.Make();
  if (!receiver->Init(bench.OverPipe(rtp_graph_test::ReceiverSetupFor(format, 20, 10000))).IsOk()) {
    state.SkipWithError("Init failed");
    return;
  }
  // Room for 240000 stereo frames, which is 5 s at 48 kHz and as much audio as arrives between two
  // regular drains.
  media::AudioBufferPtr drain(media::AudioFormat(media::AudioCodecType::PCM32Float, 48000, 2, nullptr), 48000 * 5);
  uint16_t sequence = 0;
  size_t next = 0;
  // Counted in packets: 5000 / 5 = 1000 for PCM and 5000 / 20 = 250 for Opus, 5 s of audio either
  // way.
  const uint64_t drainEvery = 5000 / format.packetMs;  // half the buffer
  for (auto _ : state) {
    const Bytes& datagram = datagrams[next];
    Network::PacketPtr packet = Network::Packet::Create(datagram.size());
    packet->Append(datagram.data(), datagram.size());
    // The fifty datagrams are reused in a circle, so their own numbers would jump back after the
    // last one. Numbering the copy keeps the stream continuous, and the 16-bit counter wraps from
    // 65535 to 0 as RTP sequence numbers do. It has to happen before the packet is moved into the
    // pipe.
    Network::SetSequenceNumber(packet->GetData(), sequence++);
    bench.PushToPipe(std::move(packet));
    next = (next + 1) % datagrams.size();
    if (sequence % drainEvery == 0) {
      // Reading only makes room for further pushes, so its cost is kept out of the time per
      // packet.
      state.PauseTiming();
      receiver->Read(drain);
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ReceivePcm5ms(benchmark::State& state) { ReceivePackets(state, false); }
void BM_ReceiveOpus20ms(benchmark::State& state) { ReceivePackets(state, true); }

void BM_MemcpyPcm5msPayload(benchmark::State& state) {
  const std::vector<Bytes> datagrams = rtp_graph_test::PeerDatagrams(Format(false), 240, 0, "sine:1000");
  const Bytes& datagram = datagrams.front();
  std::vector<uint8_t> destination(datagram.size());
  for (auto _ : state) {
    // Skips the 12-byte RTP header and copies the samples: 240 frames * 2 channels * 2 bytes = 960
    // bytes.
    std::memcpy(destination.data(), datagram.data() + 12, datagram.size() - 12);
    // Together with ClobberMemory this makes the copied bytes count as used; without them the
    // compiler could drop the memcpy.
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_OpusDecodeFloat20ms(benchmark::State& state) {
  const std::vector<Bytes> datagrams = rtp_graph_test::PeerDatagrams(Format(true), 960 * 50, 0, "sine:1000");
  int error = 0;
  OpusDecoder* decoder = opus_decoder_create(48000, 2, &error);
  // Interleaved stereo, so 960 samples per channel need 1920 floats.
  std::vector<float> pcm(960 * 2);
  size_t next = 0;
  for (auto _ : state) {
    const Bytes& datagram = datagrams[next];
    // The decoder carries state from one frame to the next, so the frames are fed in the order
    // they were encoded. The 960 is the room per channel, and the final 0 asks for a normal decode
    // without forward error correction.
    benchmark::DoNotOptimize(opus_decode_float(decoder, datagram.data() + 12, int(datagram.size() - 12), pcm.data(), 960, 0));
    next = (next + 1) % datagrams.size();
  }
  opus_decoder_destroy(decoder);
  state.SetItemsProcessed(state.iterations());
}

// One burst is 250 ms of PCM or 1 s of Opus audio.
constexpr int kBurst = 50;

void ReceiveOverUdp(benchmark::State& state, bool opus) {
  const rtp_peer::StreamFormat format = Format(opus);
  // Not const, because the sequence numbers are written straight into these datagrams before each
  // send.
  std::vector<Bytes> datagrams =
      rtp_graph_test::PeerDatagrams(format, uint64_t{format.FrameSamples()} * kBurst, 0, "sine:1000");
  sockaddr_in address{};
  // Binding a socket finds a free port, and `address` keeps it as the destination of the sends.
  // The probe is closed at once so that the receiver can bind the same port.
  const int probe = bench_support::BindLoopbackUdp(address);
  close(probe);
  rtp_graph_test::ReceiverBench bench;
  auto receiver = bench.Make();
  Network::RtpReceiverSetup setup = rtp_graph_test::ReceiverSetupFor(format, 20, 10000);
  setup.Address1 = Network::SockAddr(L"127.0.0.1", ntohs(address.sin_port));
  rtp_graph_test::RenderCounter renders;
  // Attached before Init, so the count covers the first packet too.
  receiver->AddTarget(&renders);
  if (!receiver->Init(setup).IsOk()) {
    state.SkipWithError("Init failed");
    return;
  }
  const int sender = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  media::AudioBufferPtr drain(media::AudioFormat(media::AudioCodecType::PCM32Float, 48000, 2, nullptr), 48000 * 5);
  uint16_t sequence = 0;
  // Runs over all bursts, as does the count it is compared with: the waits are for 50, 100, 150
  // and so on.
  uint64_t sent = 0;
  for (auto _ : state) {
    for (Bytes& datagram : datagrams) {
      Network::SetSequenceNumber(datagram.data(), sequence++);
      (void)sendto(sender, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&address),
                   sizeof address);
    }
    sent += datagrams.size();
    // Ends the timed part when the receiver has taken in the whole burst; without it the loop
    // would time little more than the sendto calls.
    renders.WaitFor(sent);
    state.PauseTiming();
    receiver->Read(drain);
    state.ResumeTiming();
  }
  close(sender);
  // `renders` was declared after `receiver` and is destroyed before it, so the receiver is shut
  // down here while its target still exists.
  receiver->Deinit();
  state.SetItemsProcessed(state.iterations() * kBurst);
}

void BM_ReceivePcm5msOverUdp(benchmark::State& state) { ReceiveOverUdp(state, false); }
void BM_ReceiveOpus20msOverUdp(benchmark::State& state) { ReceiveOverUdp(state, true); }

// The same bursts sent and read back with the system calls alone.
void SendtoRecvfrom(benchmark::State& state, bool opus) {
  const std::vector<Bytes> datagrams =
      rtp_graph_test::PeerDatagrams(Format(opus), uint64_t{Format(opus).FrameSamples()} * kBurst, 0, "sine:1000");
  sockaddr_in address{};
  const int receiving = bench_support::BindLoopbackUdp(address);
  const int sender = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // Large enough for the PCM datagram of 12 + 960 = 972 bytes.
  std::vector<uint8_t> buffer(1472);
  for (auto _ : state) {
    // The whole burst is sent before the first read, so the socket's receive queue has to hold all
    // 50 datagrams at once.
    for (const Bytes& datagram : datagrams) {
      (void)sendto(sender, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&address),
                   sizeof address);
    }
    for (size_t i = 0; i < datagrams.size(); ++i) {
      sockaddr_in from{};
      // recvfrom overwrites the length with the size of the address it stored, so it is set again
      // for each call.
      socklen_t length = sizeof from;
      benchmark::DoNotOptimize(
          recvfrom(receiving, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length));
    }
  }
  close(sender);
  close(receiving);
  state.SetItemsProcessed(state.iterations() * kBurst);
}

void BM_SendtoRecvfromPcm5ms(benchmark::State& state) { SendtoRecvfrom(state, false); }
void BM_SendtoRecvfromOpus20ms(benchmark::State& state) { SendtoRecvfrom(state, true); }

BENCHMARK(BM_ReceivePcm5ms)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyPcm5msPayload)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReceiveOpus20ms)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpusDecodeFloat20ms)->Unit(benchmark::kMicrosecond);
// Wall time is used because the receiving is done by the socket loop and not by the thread that
// sends; that thread's CPU time would leave the work out.
BENCHMARK(BM_ReceivePcm5msOverUdp)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SendtoRecvfromPcm5ms)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ReceiveOpus20msOverUdp)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SendtoRecvfromOpus20ms)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
