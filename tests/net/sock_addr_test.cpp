/*
 * Tests an IPv4 address with a port: parsing from wide text, printing, comparison and use in real
 * socket calls. There are three ways in: host and port apart, one text whose host may be a name,
 * and one text limited to dotted literals. A refused input must leave the address unset even when
 * it held a good value before, which is why several cases start from a filled one. Log entries are
 * counted as well, since some refusals must be silent and others must log exactly once.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "support/counting_debug_log.h"
#include "net/sock_addr.h"

namespace {

using Network::SockAddr;

class SockAddrTest : public ::testing::Test {
 protected:
  // The debug-log lines that contain `text`.
  size_t LinesWith(const std::wstring& text) { return log_.Log().CountContaining(text); }

  // The test framework makes a new fixture object for each test, so no test sees entries counted
  // by another.
  ScopedCountingDebugLog log_;
};

TEST_F(SockAddrTest, FreshAddressIsTheUnsetMarker) {
  const SockAddr address;
  EXPECT_FALSE(address.IsSet());
  EXPECT_FALSE(address.HasAddressAndPort());
  EXPECT_EQ(address.GetPort(), 0);
  // The unset marker has port 0, which is left out of the printed text; the family is AF_INET even
  // so.
  EXPECT_EQ(address.ToString(), L"0.255.255.0");
  EXPECT_EQ(address.AddressToString(), L"0.255.255.0");
  EXPECT_EQ(address.GetSockAddrIn().sin_family, AF_INET);
}

TEST_F(SockAddrTest, ParsesHostPortTextAndPrintsItBack) {
  struct Case {
    const wchar_t* text;
    const wchar_t* printed;
    uint16_t port;
  };
  const Case cases[] = {
      {L"10.1.2.3:5004", L"10.1.2.3:5004", 5004},
      {L"127.0.0.1:65535", L"127.0.0.1:65535", 65535},
      {L"192.168.0.1:007", L"192.168.0.1:7", 7},
      // Port 0 prints without colon and port, so that text does not parse back.
      {L"10.1.2.3:0", L"10.1.2.3", 0},
      {L"localhost:80", L"127.0.0.1:80", 80},
  };
  for (const Case& c : cases) {
    SockAddr address;
    ASSERT_TRUE(address.ParseHostPort(c.text)) << c.text;
    EXPECT_TRUE(address.IsSet());
    // Port 0 is enough for IsSet but not for HasAddressAndPort.
    EXPECT_EQ(address.HasAddressAndPort(), c.port != 0) << c.text;
    EXPECT_EQ(address.GetPort(), c.port);
    EXPECT_EQ(address.ToString(), c.printed);
  }
  EXPECT_FALSE(SockAddr().ParseHostPort(SockAddr(L"10.1.2.3", 0).ToString()));
  EXPECT_EQ(log_.Log().Count(), 0u);
}

TEST_F(SockAddrTest, TextWithoutColonOrHostIsRefusedSilently) {
  // The cast is needed because a bare nullptr has a type of its own, and the element type of the
  // list could then not be deduced.
  for (const wchar_t* text : {L"10.1.2.3", L":5004", L"", static_cast<const wchar_t*>(nullptr)}) {
    SockAddr address(L"10.9.9.9", 9);
    EXPECT_FALSE(address.ParseHostPort(text));
    EXPECT_FALSE(address.IsSet());
    EXPECT_EQ(address.ToString(), L"0.255.255.0");
  }
  EXPECT_EQ(log_.Log().Count(), 0u);
}

TEST_F(SockAddrTest, PortTextThatIsNotAPortIsRefusedWithOneLogEntry) {
  // 65536 is one above the highest port, and the last number does not fit in 32 bits, so neither
  // may wrap round to a valid port. The space, the plus sign and the trailing letter are forms
  // that the standard number conversions accept or skip, so a plain conversion would be too
  // lenient here.
  for (const wchar_t* text : {L"10.1.2.3:70000", L"10.1.2.3:65536", L"10.1.2.3:abc", L"10.1.2.3:", L"10.1.2.3:-1",
                              L"10.1.2.3: 5004", L"10.1.2.3:5004x", L"10.1.2.3:+80", L"10.1.2.3:99999999999999"}) {
    log_.Log().Clear();
    SockAddr address(L"10.9.9.9", 9);
    EXPECT_FALSE(address.ParseHostPort(std::wstring(text))) << text;
    EXPECT_FALSE(address.IsSet()) << text;
    EXPECT_EQ(log_.Log().Count(), 1u) << text;
    EXPECT_EQ(LinesWith(L"Invalid port"), 1u) << text;
  }
}

TEST_F(SockAddrTest, AddressPortTextTakesOnlyDottedLiteralsWithoutLookUpOrLogLine) {
  SockAddr address;
  ASSERT_TRUE(address.ParseAddressPort(L"127.0.1.2:5004"));
  EXPECT_EQ(address, SockAddr(L"127.0.1.2", 5004));
  ASSERT_TRUE(address.ParseAddressPort(L"10.0.0.1:0"));
  EXPECT_EQ(address.GetPort(), 0);
  // Besides names and bad ports, the host must have exactly four decimal parts of at most 255 with
  // no space before them. The last host has 16 characters, one more than the longest dotted
  // address, 255.255.255.255.
  for (const wchar_t* text : {L"localhost:5004", L"127.0.1.2", L"127.0.1.2:", L"127.0.1.2:65536", L":5004",
                              L"127.0.1:5004", L"127.0.1.256:5004", L" 127.0.1.2:5004", L"1.2.3.4.5:1",
                              L"0x7f.0.0.1:5004", L"1234567890123456:1"}) {
    // Filled again for each text, so that the unset state comes from this refusal and not from the
    // one before.
    address = SockAddr(L"10.9.9.9", 9);
    EXPECT_FALSE(address.ParseAddressPort(text)) << text;
    EXPECT_FALSE(address.IsSet()) << text;
  }
  EXPECT_EQ(log_.Log().Count(), 0u);
}

TEST_F(SockAddrTest, SetRefusesEmptyHostSilentlyAndOutOfRangePortWithOneEntry) {
  SockAddr address;
  EXPECT_FALSE(address.Set(L"", 80));
  EXPECT_FALSE(address.Set(static_cast<const wchar_t*>(nullptr), 80));
  EXPECT_EQ(log_.Log().Count(), 0u);

  // -1 and 65536 lie just outside the valid range. The port has to be checked before it is
  // narrowed to 16 bits, where 65536 would become 0.
  for (int port : {-1, 65536, 70000}) {
    log_.Log().Clear();
    EXPECT_FALSE(address.Set(L"10.1.2.3", port)) << port;
    EXPECT_FALSE(address.IsSet());
    EXPECT_EQ(LinesWith(L"Invalid port"), 1u) << port;
  }
  EXPECT_TRUE(address.Set(std::wstring(L"10.1.2.3"), 65535));
  EXPECT_EQ(address.ToString(), L"10.1.2.3:65535");
}

TEST_F(SockAddrTest, UnresolvableNameLogsOnceAndLeavesTheAddressUnset) {
  SockAddr address(L"10.1.2.3", 5004);
  log_.Log().Clear();
  // A label longer than 63 bytes is refused by the resolver itself, before any name server is
  // asked: the test needs no DNS.
  const std::wstring unresolvable = std::wstring(64, L'a') + L".invalid";
  EXPECT_FALSE(address.Set(unresolvable, 5004));
  EXPECT_FALSE(address.IsSet());
  EXPECT_EQ(address.ToString(), L"0.255.255.0");
  // With a total of one entry, the two checks below must both match that same entry: it holds the
  // host name and the method.
  EXPECT_EQ(log_.Log().Count(), 1u);
  EXPECT_EQ(LinesWith(L"Can not resolve host name '" + unresolvable + L"'"), 1u);
  EXPECT_EQ(LinesWith(L"Network::SockAddr::Set"), 1u);

  // A name holding NUL is not looked up cut short.
  log_.Log().Clear();
  // The length of 18 counts 9 characters for the name, 1 for the NUL and 8 for the rest. Without
  // it the string would end at the NUL and hold plain localhost, which resolves.
  EXPECT_FALSE(address.Set(std::wstring(L"localhost\0.invalid", 18), 80));
  EXPECT_FALSE(address.IsSet());
  EXPECT_EQ(LinesWith(L"Can not resolve host name 'localhost"), 1u);
}

TEST_F(SockAddrTest, EqualityComparesFamilyAddressAndPortOnly) {
  SockAddr a(L"10.1.2.3", 5004);
  SockAddr b(L"10.1.2.3", 5004);
  // sin_zero is padding, which a byte-wise comparison of the whole structure would wrongly count.
  reinterpret_cast<sockaddr_in*>(b.GetSockAddr())->sin_zero[3] = 0x5A;
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a == SockAddr(L"10.1.2.3", 5005));
  EXPECT_FALSE(a == SockAddr(L"10.1.2.4", 5004));
  EXPECT_TRUE(SockAddr() == SockAddr());
}

TEST_F(SockAddrTest, WorksWithTheSocketCalls) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  SockAddr local;
  ASSERT_TRUE(local.ParseHostPort(L"127.0.0.1:0"));
  // Port 0 lets the system pick a free port, and getsockname below tells which one it picked.
  ASSERT_EQ(bind(fd, local.GetSockAddr(), SockAddr::GetSockAddrLength()), 0);
  sockaddr_in bound{};
  socklen_t length = sizeof(bound);
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length), 0);
  const SockAddr actual(bound);
  EXPECT_TRUE(actual.HasAddressAndPort());
  EXPECT_EQ(actual.ToString(), L"127.0.0.1:" + std::to_wstring(ntohs(bound.sin_port)));

  // The printed text names the same endpoint: a datagram sent there arrives.
  SockAddr target;
  ASSERT_TRUE(target.ParseHostPort(actual.ToString()));
  EXPECT_TRUE(target == actual);
  const char byte = 'x';
  ASSERT_EQ(sendto(fd, &byte, 1, MSG_NOSIGNAL, target.GetSockAddr(), SockAddr::GetSockAddrLength()), 1);
  SockAddr sender;
  // recvfrom reads the room available from this variable before it writes the real length back, so
  // it must be set first.
  socklen_t senderLength = SockAddr::GetSockAddrLength();
  char received = 0;
  ASSERT_EQ(recvfrom(fd, &received, 1, 0, sender.GetSockAddr(), &senderLength), 1);
  EXPECT_EQ(received, 'x');
  // The socket sent the datagram to itself, so the sender is its own bound address.
  EXPECT_TRUE(sender == actual);
  close(fd);
}

}  // namespace
