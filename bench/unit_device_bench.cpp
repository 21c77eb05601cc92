// One 8-input, 8-output unit packet (192 frames, 16 channels each way) through the unit
// controller's audio tick and the unit devices: RecvAudio, the capture device's conversion into
// the client's 16-channel float packet, the playback device's client packet spread onto the
// unit's planes, SendAudio to the fake unit; beside RecvAudio and SendAudio of an RTP manager
// with the same channels called alone, and beside sendto of the same eight datagrams to the fake
// unit from one plain socket, the kernel's share of a packet. The differences are what the
// controller and the devices, and the manager, add to a packet. Allocations per packet are counted on the thread that ticks (none is the aim), and
// in the whole program, where the fake unit's reading of every datagram adds its own.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "audiodevs/audio_system.h"
#include "audiodevs/units/audio_device_kestrune.h"
#include "fake_unit.h"
#include "loopback_udp.h"
#include "foundation/threads/thread_priority.h"
#include "net/loop/net_manager.h"
#include "net/rtp/manager/rtp_manager_interface.h"
#include "net/rtp/rtp_payload_types.h"
#include "net/sync/sync_source.h"
#include "support/allocation_counter.h"

namespace {

constexpr int kPackets = 20000;
constexpr int kWarmUpPackets = 100;
constexpr uint32_t kStreams = 8;
constexpr uint32_t kFrames = 192;
const std::string kUnitAddress = "127.46.0.1";

int64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

void Report(benchmark::State& state, std::vector<int64_t>& packets) {
  std::sort(packets.begin(), packets.end());
  state.counters["p50_us"] = static_cast<double>(packets[packets.size() / 2]) / 1000.0;
  state.counters["p99_us"] = static_cast<double>(packets[packets.size() * 99 / 100]) / 1000.0;
  state.SetItemsProcessed(static_cast<int64_t>(packets.size()));
}

// Times kPackets calls of `packet(i)` one by one, after kWarmUpPackets that make what the stream
// keeps, and counts the allocations per packet, of the calling thread ("allocations_per_packet")
// and of the program ("process_allocations_per_packet"); returns the time of each call.
template <class Packet>
std::vector<int64_t> MeasurePackets(benchmark::State& state, Packet packet) {
  std::vector<int64_t> packets;
  packets.reserve(kPackets);
  uint64_t allocations = 0;
  uint64_t processAllocations = 0;
  for (int i = 0; i < kWarmUpPackets; ++i) packet(i);
  for (auto _ : state) {
    const uint64_t before = bench_support::ThisThreadAllocationCount();
    const uint64_t processBefore = bench_support::AllocationCount();
    for (int i = 0; i < kPackets; ++i) {
      const int64_t start = NowNs();
      packet(i);
      packets.push_back(NowNs() - start);
    }
    allocations = bench_support::ThisThreadAllocationCount() - before;
    processAllocations = bench_support::AllocationCount() - processBefore;
  }
  state.counters["allocations_per_packet"] = static_cast<double>(allocations) / kPackets;
  state.counters["process_allocations_per_packet"] = static_cast<double>(processAllocations) / kPackets;
  return packets;
}

// The fake unit the references send to: kStreams streams each way.
fake_unit::FakeUnitOptions UnitWithStreams() {
  fake_unit::FakeUnitOptions options;
  options.address = kUnitAddress;
  options.description.inputs = kStreams;
  options.description.outputs = kStreams;
  return options;
}

media::AudioDeviceInitSettingsKestrune Settings() {
  media::AudioDeviceInitSettingsKestrune settings;
  settings.Name = L"KM-BENCH";
  settings.Format = media::AudioFormat(media::AudioCodecType::PCM32Float, 48000, 2 * kStreams);
  return settings;
}

void BM_UnitPacketThroughControllerAndDevices(benchmark::State& state) {
  os::SetRealtimeSchedulingEnabled(false);
  fake_unit::FakeUnitOptions options;
  options.address = kUnitAddress;
  options.description.unitId = "KM-BENCH";
  options.description.inputs = kStreams;
  options.description.outputs = kStreams;
  options.description.audioProtocol = 2;
  fake_unit::FakeUnit unit(options);
  unit.Start();

  media::AudioSystemUse use;
  media::AudioSystem& system = media::AudioSystem::Instance();
  media::KestruneUnitFunctions functions = media::DefaultKestruneUnitFunctions();
  functions.FindActiveDevices = [](std::vector<media::KestruneUnitDescription>& units) {
    media::KestruneUnitDescription found;
    found.UnitId = L"KM-BENCH";
    found.Inputs = kStreams;
    found.Outputs = kStreams;
    found.SampleRate = 48000;
    found.LocalAddress = Network::SockAddr(L"127.0.0.1", 15001);
    found.UnitAddress = Network::SockAddr(L"127.46.0.1", 5000);
    units = {found};
    return ERR_INFO("search");
  };
  media::AudioSystem::SetKestruneUnitFunctions(std::move(functions));
  {
    auto capture = system.CreateCaptureDevice(AudioDriverType::Kestrune);
    auto playback = system.CreatePlaybackDevice(AudioDriverType::Kestrune);
    uint64_t captured = 0;
    capture->SetDataCallback([&captured](const uint8_t* data, size_t bytes) { captured += data[bytes - 1]; });
    playback->SetDataCallback([](uint8_t* data, size_t bytes) {
      std::fill(data, data + bytes, uint8_t{0});
      return bytes;
    });
    if (!capture->Init(Settings()).IsOk() || !playback->Init(Settings()).IsOk() || !capture->Start().IsOk() ||
        !playback->Start().IsOk()) {
      state.SkipWithError("the unit devices did not start");
      return;
    }
    std::shared_ptr<media::IKestruneUnitDevice> shared;
    std::shared_ptr<const media::KestruneUnitDescription> info;
    system.GetKestruneDevice(L"KM-BENCH", shared, info);
    auto* unitDevice = dynamic_cast<media::AudioDeviceKestrune*>(shared.get());
    auto* tick = unitDevice ? dynamic_cast<Network::ISyncTarget*>(unitDevice->GetController()) : nullptr;
    if (tick == nullptr) {
      state.SkipWithError("no controller");
      return;
    }
    // The unit's own packets drive ticks on the loop's thread too; they take the same lock.
    std::vector<int64_t> packets = MeasurePackets(state, [&](int i) { tick->OnSync(nullptr, i, 48000); });
    benchmark::DoNotOptimize(captured);
    system.ReleaseKestruneDevice(L"KM-BENCH");
    capture->Deinit();
    playback->Deinit();
    Report(state, packets);
  }
  media::AudioSystem::SetKestruneUnitFunctions(media::DefaultKestruneUnitFunctions());
}
BENCHMARK(BM_UnitPacketThroughControllerAndDevices)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_RtpManagerRecvAndSendAlone(benchmark::State& state) {
  os::SetRealtimeSchedulingEnabled(false);
  fake_unit::FakeUnit unit(UnitWithStreams());
  unit.Start();

  Network::NetManager loop(L"Bench", true, false);
  const auto manager = Network::IRtpAudioManager::Create(L"Bench", loop);
  Network::RtpManagerInfo info;
  info.SampleFreq = 48000;
  info.PacketSmplSize = kFrames;
  info.RecvBufferSize = 4;
  info.RecvStartPos = 2;
  for (uint32_t i = 0; i < kStreams; ++i) {
    Network::RtpRecvChanConfig receive;
    receive.SetUdp(L"127.0.0.1", L"", 0);
    receive.PayloadType = Network::kPayloadTypeNone;
    info.RecvChans.push_back(receive);
    Network::RtpSendChanConfig send;
    send.SetUdp(L"127.46.0.1", L"", static_cast<int>(unit.RtpPort() + 2 * i));
    send.PayloadType = Network::kPayloadTypePcm24Stereo48k;
    info.SendChans.push_back(send);
  }
  if (!manager->Init(info).IsOk() || !manager->Start().IsOk()) {
    state.SkipWithError("the RTP manager did not start");
    return;
  }
  std::vector<float> samples(2 * kStreams * kFrames, 0.0f);
  std::vector<float*> in;
  std::vector<const float*> out;
  for (uint32_t c = 0; c < 2 * kStreams; ++c) {
    in.push_back(samples.data() + c * kFrames);
    out.push_back(samples.data() + c * kFrames);
  }
  std::vector<int64_t> packets = MeasurePackets(state, [&](int) {
    manager->RecvAudio(in, kFrames);
    manager->SendAudio(out, kFrames);
  });
  manager->Stop();
  Report(state, packets);
}
BENCHMARK(BM_RtpManagerRecvAndSendAlone)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_SendtoOfTheSameDatagrams(benchmark::State& state) {
  fake_unit::FakeUnit unit(UnitWithStreams());
  unit.Start();

  sockaddr_in local{};
  const int fd = bench_support::BindLoopbackUdp(local);
  std::vector<sockaddr_in> streams(kStreams);
  for (uint32_t i = 0; i < kStreams; ++i) {
    streams[i].sin_family = AF_INET;
    streams[i].sin_port = htons(static_cast<uint16_t>(unit.RtpPort() + 2 * i));
    inet_pton(AF_INET, kUnitAddress.c_str(), &streams[i].sin_addr);
  }
  // A 24-bit stereo packet of 192 frames, as SendAudio sends on each channel.
  std::vector<uint8_t> datagram(12 + kFrames * 2 * 3, 0);
  datagram[0] = 0x80;
  datagram[1] = Network::kPayloadTypePcm24Stereo48k;
  std::vector<int64_t> packets = MeasurePackets(state, [&](int) {
    for (const sockaddr_in& to : streams) {
      sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
  });
  close(fd);
  Report(state, packets);
}
BENCHMARK(BM_SendtoOfTheSameDatagrams)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
