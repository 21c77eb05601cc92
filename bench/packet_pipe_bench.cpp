// Packet pipe push on the audio path: three receivers, the last one takes the packet, beside a
// bare reference walk (a mutex and the same virtual calls over a vector) in the same run. The
// taken packet is handed back each round, so neither side measures the allocator.

#include <benchmark/benchmark.h>

#include <mutex>
#include <utility>
#include <vector>

#include "links/packet_pipe.h"
#include "links/packet_pipe_manager.h"

namespace {

using Network::IPacketPipeReceiver;
using Network::PacketPtr;

struct Receiver final : IPacketPipeReceiver {
  explicit Receiver(bool takes_) : takes(takes_) {}
  void OnPipePacket(PacketPtr& packet) override {
    if (takes) kept = std::move(packet);
  }
  bool takes;
  PacketPtr kept;
};

void BM_PacketPipePush(benchmark::State& state) {
  Network::PacketPipeManager manager;
  const char key = 0;
  auto pipe = manager.RegisterReceiver(L"IngestTcpAudio.from_tcp", &key);
  Receiver first(false), second(false), taker(true);
  pipe->AddReceiver(&key, &first);
  pipe->AddReceiver(&key, &second);
  pipe->AddReceiver(&key, &taker);
  PacketPtr packet = Network::Packet::Create(1472);
  packet->Resize(1472);
  for (auto _ : state) {
    pipe->Push(packet);
    packet = std::move(taker.kept);
    benchmark::DoNotOptimize(packet.get());
  }
}
BENCHMARK(BM_PacketPipePush);

void BM_ReferenceMutexAndVirtualCalls(benchmark::State& state) {
  std::mutex mutex;
  Receiver first(false), second(false), taker(true);
  std::vector<IPacketPipeReceiver*> receivers{&first, &second, &taker};
  PacketPtr packet = Network::Packet::Create(1472);
  packet->Resize(1472);
  for (auto _ : state) {
    {
      std::lock_guard lock(mutex);
      for (IPacketPipeReceiver* receiver : receivers) {
        receiver->OnPipePacket(packet);
        if (!packet) break;
      }
    }
    packet = std::move(taker.kept);
    benchmark::DoNotOptimize(packet.get());
  }
}
BENCHMARK(BM_ReferenceMutexAndVirtualCalls);

}  // namespace
