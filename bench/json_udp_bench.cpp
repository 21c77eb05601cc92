// The acknowledged JSON datagram connection beside a bare UDP request and answer in the same run:
// Send of "get_state" until OnAck, the "ack" coming from a second connection on the same socket
// loop, p50 and p99; and a plain socket's datagram answered by a thread blocked in recv on
// another plain socket. The difference is what the connection's worker, queues and service
// thread add to one exchange.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "loopback_udp.h"
#include "net/loop/net_manager_interface.h"
#include "units/json_udp/json_udp_connect.h"
#include "units/messages/unit_msg_factory.h"
#include "units/messages/unit_requests.h"

namespace {

using namespace Network;

// Counts acknowledgements and lets the benchmark wait for the next one.
class AckWaiter final : public IJsonUdpReceiver {
 public:
  void OnAck(IJsonUdpManager*, const JsonMsgPtr&) override {
    {
      std::lock_guard<std::mutex> lock(_mutex);
      ++_acks;
    }
    _changed.notify_one();
  }
  void OnMessage(IJsonUdpManager*, const JsonMsgPtr&, const SockAddr&) override {}
  void OnError(IJsonUdpManager*, ErrInfo error) override { error.MarkHandled(); }
  bool WaitFor(uint64_t acks) {
    std::unique_lock<std::mutex> lock(_mutex);
    return _changed.wait_for(lock, std::chrono::seconds(2), [&] { return _acks >= acks; });
  }

 private:
  std::mutex _mutex;
  std::condition_variable _changed;
  uint64_t _acks = 0;
};

// A loopback address on a port that was free a moment ago.
SockAddr FreeLoopbackAddr() {
  sockaddr_in address{};
  const int fd = bench_support::BindLoopbackUdp(address);
  close(fd);
  return SockAddr(address);
}

void Report(benchmark::State& state, std::vector<double>& micros) {
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}

void BM_UnitSendToAck(benchmark::State& state) {
  std::unique_ptr<INetManager> loop = INetManager::Create(L"Kestrune/JSON NetManager", true, 1, false);
  AckWaiter senderReceiver;
  AckWaiter unitReceiver;
  auto sender = JsonUdpConnect::Create(ComponentInfo{L"Bench"}, *loop);
  auto unit = JsonUdpConnect::Create(ComponentInfo{L"Unit"}, *loop);
  JsonUdpConnectParams params;
  params.Factory = &UnitJsonMsgFactory();
  params.Receiver = &unitReceiver;
  params.LocalAddr = FreeLoopbackAddr();
  const SockAddr unitAddr = params.LocalAddr;
  (void)unit->Init(params);
  params.Receiver = &senderReceiver;
  params.LocalAddr = FreeLoopbackAddr();
  params.DefaultSendAddr = unitAddr;
  (void)sender->Init(params);
  if (!unit->Start().IsOk() || !sender->Start().IsOk()) {
    state.SkipWithError("no sockets");
    return;
  }
  std::vector<double> micros;
  uint64_t acks = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    (void)sender->Send(std::make_shared<JsonMsgGetState>(), SockAddr());
    if (!senderReceiver.WaitFor(++acks)) state.SkipWithError("no ack");
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  Report(state, micros);
  sender->Stop();
  unit->Stop();
  loop->Stop();
}
BENCHMARK(BM_UnitSendToAck)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_BareUdpRequestAnswer(benchmark::State& state) {
  sockaddr_in answerAddress{};
  sockaddr_in askAddress{};
  const int answerer = bench_support::BindLoopbackUdp(answerAddress);
  const int asker = bench_support::BindLoopbackUdp(askAddress);
  std::atomic<bool> stop{false};
  std::thread answering([&] {
    char buffer[1500];
    while (!stop) {
      sockaddr_in from{};
      socklen_t length = sizeof from;
      const ssize_t got = recvfrom(answerer, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (got <= 0) continue;
      sendto(answerer, buffer, static_cast<size_t>(got), 0, reinterpret_cast<sockaddr*>(&from), length);
    }
  });
  // The size of a "get_state" datagram.
  const char request[] = R"({"msg":"get_state","msg_id":1234567})";
  char answer[1500];
  std::vector<double> micros;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    sendto(asker, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&answerAddress), sizeof answerAddress);
    if (recv(asker, answer, sizeof answer, 0) <= 0) state.SkipWithError("no answer");
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  Report(state, micros);
  stop = true;
  shutdown(answerer, SHUT_RDWR);
  sendto(asker, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&answerAddress), sizeof answerAddress);
  answering.join();
  close(answerer);
  close(asker);
}
BENCHMARK(BM_BareUdpRequestAnswer)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
