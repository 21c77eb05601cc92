// Multicast through the UDP socket, inside a network namespace the test makes (so the machine's
// own interfaces are never touched): a socket that joins 239.1.2.3:5000 on the loopback interface
// receives what a socket sending through that interface sends to the group.

#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "net/loop/net_manager.h"
#include "net/udp/udp_sock.h"
#include "support/recording_receiver.h"
#include "support/stream_debug_log.h"

namespace {

using namespace std::chrono_literals;
using namespace Network;

// A private network with its loopback interface up and able to carry multicast.
bool EnterPrivateNetwork() {
  if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request{};
  strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  const bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
                  (request.ifr_flags |= IFF_UP | IFF_MULTICAST, ioctl(fd, SIOCSIFFLAGS, &request) == 0);
  close(fd);
  return up;
}

bool NamespacesAvailable() {
  const pid_t child = fork();
  if (child == 0) _exit(EnterPrivateNetwork() ? 0 : 1);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// 0 when the group's datagram arrived, else the number of the step that failed. Everything it
// makes is gone when it returns, so the loop's threads have ended before the process exits.
int ReceiveFromTheGroupResult() {
  if (!EnterPrivateNetwork()) return 2;
  net_test::ScopedStreamDebugLog log;
  NetManager loop(L"Multicast", true, false);
  auto receiver = std::make_shared<net_test::RecordingReceiver>();
  auto member = loop.CreateUdpSock();
  UdpSockOpenParams join;
  join.Multicast = true;
  join.LocalAddr = SockAddr(L"239.1.2.3", 5000);
  join.Receiver = receiver;
  if (!member->Open(join).IsOk()) return 3;
  auto sender = loop.CreateUdpSock();
  UdpSockOpenParams send;
  send.Multicast = true;
  if (!sender->Open(send).IsOk()) return 4;
  if (!sender->Send("to the group", 12, join.LocalAddr).IsOk()) return 5;
  if (!receiver->WaitForDatagrams(1, 5s)) return 6;
  return receiver->Payloads()[0] == "to the group" ? 0 : 7;
}

void ReceiveFromTheGroup() { std::exit(ReceiveFromTheGroupResult()); }

TEST(UdpMulticast, AJoinedGroupReceivesInsideANetworkNamespace) {
  if (!NamespacesAvailable()) GTEST_SKIP() << "network namespaces cannot be made here (no user namespaces)";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ReceiveFromTheGroup(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
