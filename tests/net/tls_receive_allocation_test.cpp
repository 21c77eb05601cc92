// A TLS link that has carried small records for a while and then meets large ones (a peer's
// burst, or records piled up while the loop was held) costs the socket no allocation of its own:
// what one read decrypts reaches the owner in pieces of the buffer's first size, however much a
// read completes.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "foundation/time/clock.h"
#include "net/loop/net_manager.h"
#include "net/tls/tcp_secure_sock.h"
#include "net/tls/tls_settings.h"
#include "support/allocation_counter.h"
#include "support/process_tls.h"
#include "support/stream_debug_log.h"
#include "support/stream_pattern.h"
#include "support/tls_peer.h"
#include "test_pki.h"

namespace {

using namespace std::chrono_literals;
using namespace Network;

// Counts what arrives, allocating nothing.
class CountingOwner final : public ITcpSockManager {
 public:
  void OnConnect(ITcpSock*) override { Change([this] { _connected = true; }); }
  void OnDataReceived(ITcpSock*, const uint8_t*, size_t size) override { Change([&] { _bytes += size; }); }
  void OnError(ITcpSock*, ErrInfo) override {}

  bool WaitForConnect() {
    std::unique_lock lock(_mutex);
    return _changed.wait_for(lock, 5s, [this] { return _connected; });
  }
  bool WaitForBytes(size_t bytes) {
    std::unique_lock lock(_mutex);
    return _changed.wait_for(lock, 10s, [&] { return _bytes >= bytes; });
  }

 private:
  template <typename Update>
  void Change(Update&& update) {
    {
      std::lock_guard lock(_mutex);
      update();
    }
    _changed.notify_all();
  }

  std::mutex _mutex;
  std::condition_variable _changed;
  bool _connected = false;
  size_t _bytes = 0;
};

TEST(TlsReceiveAllocationTest, LargeRecordsAfterSmallOnesCostTheSocketNoAllocation) {
  net_test::ProcessTls& tls = net_test::ProcessTls::Get();
  TlsSettings::Set(tls.Settings());
  ASSERT_TRUE(test_support::TlsLibraryAllocationsTold());
  net_test::ScopedStreamDebugLog log;
  // Held still: a lock the loop holds past the lock trace's threshold on a loaded machine writes a
  // "LOCK: " line, which is that stall's cost, not a record's.
  foundation::ManualClock clock;
  foundation::ScopedClock scopedClock{clock};
  const auto files = tls.Pki()->IssueServer("good", {"127.0.0.1"}, fake_servers::CertKind::Good);
  net_test::TlsServerPeer peer(net_test::TlsServerPeer::Mode::Echo, files.certificate, files.key);
  NetManager loop{L"Tls", true, false};
  const auto owner = std::make_shared<CountingOwner>();
  const std::shared_ptr<ITcpSock> socket = loop.CreateTcpSecureSock();
  TcpSockParams params;
  params.RemoteAddr = peer.Address();
  params.Owner = owner;
  ASSERT_TRUE(socket->Open(params).IsOk());
  ASSERT_TRUE(owner->WaitForConnect()) << log.Log().Dump();

  // Small records, each echoed before the next leaves: every read decrypts one of them.
  const std::string small = net_test::StreamPattern(500);
  size_t expected = 0;
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(socket->Send(small.data(), small.size()).IsOk());
    expected += small.size();
    ASSERT_TRUE(owner->WaitForBytes(expected));
  }

  // Then records of 8 and 16 KB: the peer echoes each as one, and a read that completes one
  // decrypts far more than any read before.
  const std::string large = net_test::StreamPattern(256 * 1024);
  test_support::AllocationWindow window;
  ASSERT_TRUE(socket->Send(large.data(), large.size()).IsOk());
  expected += large.size();
  ASSERT_TRUE(owner->WaitForBytes(expected));
  const auto threads = window.Stop();
  EXPECT_EQ(test_support::DescribeAllocations(threads, {"NetLoop"}), "");
  socket->Close();
  loop.Stop();
}

}  // namespace
