#include "foundation/host/network_adapters.h"
#include "support/network_namespace.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>

namespace {

using test_support::RunIp;

TEST(MacTextTest, BytesToText) {
  EXPECT_EQ(MacBytesToText({0x00, 0x1a, 0x2b, 0x00, 0x4d, 0x00}), L"00:1a:2b:00:4d:00");
  EXPECT_EQ(MacBytesToTextA({0xAB, 0xCD}), "ab:cd");
  EXPECT_EQ(MacBytesToText({}), L"");

  const MacAddress mac{{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0xFE}};
  EXPECT_EQ(MacAddressToText(mac, ':'), "00:1a:2b:3c:4d:fe");
  EXPECT_EQ(MacAddressToText(mac, '-'), "00-1a-2b-3c-4d-fe");
  MacAddress cleared = mac;
  cleared.Clear();
  EXPECT_EQ(cleared, MacAddress{});
  EXPECT_EQ(Ipv4ToText(0xC0A80A01u), "192.168.10.1");
  EXPECT_EQ(Ipv4ToText(0), "0.0.0.0");
}

TEST(MacTextTest, TextToAddress) {
  const MacAddress full{{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}};
  const MacAddress shortGroups{{0x0, 0x1, 0x2B, 0xC, 0x4D, 0xF}};
  struct Case {
    const char* text;
    MacAddress expected;
  };
  const Case cases[] = {
      {"00-1A-2B-3C-4D-5E", full},
      {"00:1a:2b:3c:4d:5e", full},
      {"0:1:2b:c:4d:f", shortGroups},
      {"00:1A-2B:3C:4D:5E", {}},   // mixed separators
      {"00:1a:2b:3c:4d:5e:", {}},  // anything after the sixth group
      {"00:1a:2b:3c:4d:5e0", {}},
      {"00:1a:2b:3c:4d", {}},
      {"00:1a:2b::4d:5e", {}},
      {"001:a:2b:3c:4d:5e", {}},
      {"00.1a.2b.3c.4d.5e", {}},
      {" 0:1a:2b:3c:4d:5e", {}},
      {"+0:1a:2b:3c:4d:5e", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(MacAddressFromText(c.text), c.expected) << c.text;
}

// Runs the body in a forked child in a network namespace of its own, which vanishes with the
// child. The body returns an empty text on success, else what went wrong; "SKIP: ..." skips.
std::string RunInNetworkNamespace(const std::function<std::string()>& body) {
  int result[2];
  if (pipe(result) != 0) return "pipe failed";
  const pid_t child = fork();
  if (child < 0) return "fork failed";
  if (child == 0) {
    close(result[0]);
    std::string report;
    if (unshare(CLONE_NEWNET) != 0) {
      report = "SKIP: network namespaces are not permitted here";
    } else if (!RunIp({"link", "show", "lo"})) {
      report = "SKIP: the ip tool is missing";
    } else {
      report = body();
    }
    const ssize_t written = write(result[1], report.data(), report.size());
    _exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
  }
  close(result[1]);
  std::string report;
  char chunk[512];
  for (ssize_t n; (n = read(result[0], chunk, sizeof(chunk))) > 0;) report.append(chunk, n);
  close(result[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) report += " (child failed)";
  return report;
}

std::string Describe(const AdapterMap& adapters) {
  std::ostringstream out;
  for (const auto& [name, info] : adapters) {
    out << std::string(name.begin(), name.end()) << " [" << MacBytesToTextA(info.hardwareAddress) << "]";
    for (const AdapterIpv4& ip : info.ipv4) {
      out << ' ' << Ipv4ToText(ip.address) << '/' << Ipv4ToText(ip.mask) << '/' << ip.reserved;
    }
    out << "; ";
  }
  return out.str();
}

// In a fresh namespace: trv-a (addresses, one under an alias label) and trv-b are the two up
// ends of a veth pair; trv-c is up but has no carrier because its peer trv-d is left down;
// loopback is up. Only trv-a and trv-b may be listed.
std::string CheckAdaptersInNamespace() {
  const bool made =
      RunIp({"link", "set", "lo", "up"}) &&
      RunIp({"link", "add", "trv-a", "address", "02:11:22:33:44:55", "type", "veth", "peer",
             "name", "trv-b", "address", "02:11:22:33:44:66"}) &&
      RunIp({"addr", "add", "10.77.1.2/24", "dev", "trv-a"}) &&
      RunIp({"addr", "add", "10.77.2.3/16", "dev", "trv-a", "label", "trv-a:1"}) &&
      RunIp({"link", "set", "trv-a", "up"}) && RunIp({"link", "set", "trv-b", "up"}) &&
      RunIp({"link", "add", "trv-c", "address", "02:11:22:33:44:77", "type", "veth", "peer",
             "name", "trv-d"}) &&
      RunIp({"addr", "add", "10.77.9.9/24", "dev", "trv-c"}) &&
      RunIp({"addr", "add", "10.77.8.8/24", "dev", "trv-d"}) && RunIp({"link", "set", "trv-c", "up"});
  if (!made) return "SKIP: ip could not make veth interfaces";

  // The carrier comes up asynchronously after the link is set up.
  const std::string expected =
      "trv-a [02:11:22:33:44:55] 10.77.1.2/255.255.255.0/0 10.77.2.3/255.255.0.0/0; "
      "trv-b [02:11:22:33:44:66]; ";
  std::string listed;
  test_support::WaitFor([&] { return (listed = Describe(EnumerateUpAdapters())) == expected; }, std::chrono::seconds(5));
  if (listed != expected) return "listed: " + listed;

  const auto mac = FindAdapterMacByIpAddress(L"10.77.2.3");
  if (!mac || MacBytesToTextA(*mac) != "02:11:22:33:44:55") return "10.77.2.3 not found on trv-a";
  for (const wchar_t* absent : {L"10.77.9.9", L"10.77.8.8", L"10.77.1.20", L"127.0.0.1", L""}) {
    if (FindAdapterMacByIpAddress(absent)) {
      return "found " + std::string(absent, absent + wcslen(absent));
    }
  }
  return {};
}

TEST(NetworkAdaptersTest, ListsOnlyAdaptersThatAreUpAndRunning) {
  const std::string report = RunInNetworkNamespace(CheckAdaptersInNamespace);
  if (report.rfind("SKIP: ", 0) == 0) GTEST_SKIP() << report.substr(6);
  EXPECT_EQ(report, "");
}

}  // namespace
