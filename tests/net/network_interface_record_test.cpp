/*
 * Checks how network addresses and interface records are written to JSON and read back, down to
 * the exact text, the values taken for absent keys and the input that is refused. Parse and the
 * two Make helpers build the inputs; the round-trip tests write with ToJson, read into a fresh
 * object and compare. A bad address is reported differently by level: a single address throws,
 * while the list reader and the record return false and keep what they had read so far.
 */
#include "net/network_interface_record.h"

#include <gtest/gtest.h>

#include <list>
#include <string>

#include "foundation/json/json_parse.h"
#include "foundation/json/json_value.h"
#include "net/net_address.h"

namespace {

using Network::IpAddress;
using Network::NetAddress;

// A text that does not parse is recorded as a failure but does not stop the test, since gtest's
// ASSERT macros need a function returning void. The caller then goes on with whatever the value
// holds.
JSON::Value Parse(const wchar_t* text) {
  JSON::Value value;
  EXPECT_TRUE(JSON::ParseText(text, value)) << text;
  return value;
}

NetAddress MakeAddress(const char* ip, const char* broadcast) {
  NetAddress address;
  address.ip = IpAddress::Parse(ip);
  address.broadcast = IpAddress::Parse(broadcast);
  address.family = Network::NetAddressFamilyV4;
  address.scope = Network::NetAddressScopeGlobal;
  // The top bit is set on purpose: treated as a signed 32-bit number, these flags would come out
  // negative.
  address.flags = 0x80000001u;
  address.prefixLength = 24;
  return address;
}

TEST(NetAddressTest, DefaultHoldsTheAnyAddressAndZeros) {
  NetAddress address;
  EXPECT_EQ(address.ToString(), "0.0.0.0");
  EXPECT_EQ(address.broadcast.ToString(), "0.0.0.0");
  EXPECT_EQ(address.family, 0);
  EXPECT_EQ(address.scope, 0);
  EXPECT_EQ(address.flags, 0u);
  EXPECT_EQ(address.prefixLength, 0);
}

TEST(NetAddressTest, WritesTheExactObjectAndReadsItBack) {
  const NetAddress address = MakeAddress("192.168.7.20", "192.168.7.255");
  JSON::Value json;
  address.ToJson(json);
  // Comparing the whole text pins the key order, the lack of spaces and the number format: flags
  // 0x80000001 must appear as the unsigned decimal 2147483649.
  EXPECT_EQ(json.ToString(),
            L"{\"Broadcast\":\"192.168.7.255\",\"Family\":\"V4\",\"Flags\":2147483649,"
            L"\"IP\":\"192.168.7.20\",\"PrefixLength\":24,\"Scope\":\"Global\"}");
  NetAddress read;
  ASSERT_TRUE(read.FromJson(json));
  EXPECT_EQ(read.ip, address.ip);
  EXPECT_EQ(read.broadcast, address.broadcast);
  EXPECT_EQ(read.family, address.family);
  EXPECT_EQ(read.scope, address.scope);
  EXPECT_EQ(read.flags, address.flags);
  EXPECT_EQ(read.prefixLength, address.prefixLength);
}

TEST(NetAddressTest, Ipv6AddressesKeepTheirFormAndFamilyName) {
  NetAddress address;
  address.ip = IpAddress::Parse("FE80:0:0:0:0211:22FF:FE33:4455");
  address.broadcast = IpAddress::Parse("::");
  address.family = Network::NetAddressFamilyV6;
  address.scope = Network::NetAddressScopeLink;
  EXPECT_TRUE(address.ip.IsV6());
  // The text is rebuilt from the parsed address, not kept as given: letters become lower case, the
  // run of zero groups becomes "::", and 0211 loses its leading zero.
  EXPECT_EQ(address.ToString(), "fe80::211:22ff:fe33:4455");
  JSON::Value json;
  address.ToJson(json);
  EXPECT_EQ(json.GetWStringOr(L"Family", L""), L"V6");
  NetAddress read;
  ASSERT_TRUE(read.FromJson(json));
  EXPECT_EQ(read.ip, address.ip);
  EXPECT_EQ(read.family, Network::NetAddressFamilyV6);
  EXPECT_EQ(read.scope, Network::NetAddressScopeLink);
}

TEST(NetAddressTest, NumbersWithoutNameWriteEmptyTextAndReadBackAsZero) {
  NetAddress address = MakeAddress("10.0.0.1", "10.0.0.255");
  // Neither 9 nor 7 has a name, so the number is lost on the way: 9 is written as empty text,
  // which reads back as 0. The fallback "x" below tells empty text from an absent key.
  address.family = 9;
  address.scope = 7;
  JSON::Value json;
  address.ToJson(json);
  EXPECT_EQ(json.GetWStringOr(L"Family", L"x"), L"");
  EXPECT_EQ(json.GetWStringOr(L"Scope", L"x"), L"");
  NetAddress read;
  ASSERT_TRUE(read.FromJson(json));
  EXPECT_EQ(read.family, 0);
  EXPECT_EQ(read.scope, 0);
}

TEST(NetAddressTest, MissingKeysTakeDefaultsAndPrefixKeepsItsLowByte) {
  NetAddress read;
  // Set to non-zero first, so that a FromJson that merely skipped absent keys would leave 1 and 3
  // behind and fail.
  read.family = 1;
  read.scope = 3;
  ASSERT_TRUE(read.FromJson(Parse(L"{\"IP\":\"1.2.3.4\",\"Broadcast\":\"1.2.3.255\",\"PrefixLength\":300}")));
  EXPECT_EQ(read.family, 0);
  EXPECT_EQ(read.scope, 0);
  EXPECT_EQ(read.flags, 0u);
  // 300 is 256 + 44, so the prefix becomes 44. A number too large for the field is neither clamped
  // nor refused.
  EXPECT_EQ(read.prefixLength, 300 % 256);
}

TEST(NetAddressTest, AnAddressThatDoesNotParseThrows) {
  // Each case spoils just one of the two addresses. Broadcast counts as much as IP: in the second
  // case the IP is good and reading still throws.
  const wchar_t* cases[] = {
      L"{\"IP\":\"1.2.3\",\"Broadcast\":\"1.2.3.255\"}",
      L"{\"IP\":\"1.2.3.4\",\"Broadcast\":\"broadcast\"}",
      L"{\"Broadcast\":\"1.2.3.255\"}",  // a missing "IP" reads as the empty text
      L"{\"IP\":7,\"Broadcast\":\"1.2.3.255\"}",
  };
  for (const wchar_t* text : cases) {
    NetAddress read;
    EXPECT_THROW(read.FromJson(Parse(text)), Network::AddressParseError) << text;
  }
}

TEST(NetAddressTest, ListReadingStopsAtTheFirstBadElementKeepingWhatWasRead) {
  std::list<NetAddress> list;
  // One element is there beforehand: a reader that appended instead of replacing would end with
  // three elements, not two.
  list.emplace_back();
  EXPECT_TRUE(Network::ReadNetAddressList(
      Parse(L"[{\"IP\":\"10.0.0.1\",\"Broadcast\":\"10.0.0.255\"},{\"IP\":\"::1\",\"Broadcast\":\"::\"}]"), list));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list.back().ToString(), "::1");

  // The second element fails on its Broadcast, after its IP was already stored. It stays in the
  // list half filled, and the third element is not reached, so after false the last entry must not
  // be taken as complete.
  EXPECT_FALSE(Network::ReadNetAddressList(
      Parse(L"[{\"IP\":\"10.0.0.1\",\"Broadcast\":\"10.0.0.255\"},{\"IP\":\"10.0.0.2\",\"Broadcast\":\"x\"},"
            L"{\"IP\":\"10.0.0.3\",\"Broadcast\":\"10.0.0.255\"}]"),
      list));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list.front().ToString(), "10.0.0.1");
  EXPECT_EQ(list.back().ToString(), "10.0.0.2");  // as far as it got

  // The list still holds two elements from the call before, so finding it empty shows that it is
  // cleared even when the value is no array.
  EXPECT_FALSE(Network::ReadNetAddressList(Parse(L"{}"), list));
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(Network::ReadNetAddressList(Parse(L"[5]"), list));
}

NetworkInterfaceRecord MakeInterface() {
  NetworkInterfaceRecord record;
  record.index = 3;
  // A letter outside ASCII makes the round trip also cover the conversion between the narrow name
  // and the wide JSON text.
  record.name = "eth0 Ä";
  record.flags = 0x1043;
  record.type = NetworkInterfaceTypeEthernet;
  record.state = NetworkInterfaceStateRunning;
  record.mtu = 1500;
  record.ethernetAddress = MacAddressFromText("00:1a:2b:3c:4d:5e");
  record.broadbandAddress = MacAddressFromText("ff:ff:ff:ff:ff:ff");
  for (const NetAddress& address : {MakeAddress("10.1.2.3", "10.1.2.255"), MakeAddress("10.9.9.9", "10.9.9.255")}) {
    record.addresses.emplace(address.ToString(), address);
  }
  return record;
}

TEST(NetworkInterfaceRecordTest, FreshRecordAndRecordReadFromEmptyAddressesDiffer) {
  NetworkInterfaceRecord fresh;
  EXPECT_EQ(fresh.index, 0);
  EXPECT_EQ(fresh.type, -1);
  EXPECT_EQ(fresh.state, -1);
  NetworkInterfaceRecord read;
  // "Addresses" has to be present, even if empty, or the read fails; the other keys may be absent.
  ASSERT_TRUE(read.FromJson(Parse(L"{\"Addresses\":[]}")));
  // An absent index reads as -1, while a fresh record starts at 0, so the two can be told apart.
  EXPECT_EQ(read.index, -1);
  EXPECT_EQ(read.type, -1);
  EXPECT_EQ(read.state, -1);
  EXPECT_EQ(read.mtu, 0u);
  EXPECT_EQ(read.ethernetAddress, MacAddress{});
}

TEST(NetworkInterfaceRecordTest, WritesEveryKeyAndReadsTheSameRecordBack) {
  const NetworkInterfaceRecord record = MakeInterface();
  JSON::Value json;
  record.ToJson(json);
  EXPECT_EQ(json.GetWStringOr(L"Name", L""), L"eth0 Ä");
  EXPECT_EQ(json.GetWStringOr(L"Type", L""), L"Ethernet");
  EXPECT_EQ(json.GetWStringOr(L"State", L""), L"Running");
  EXPECT_EQ(json.GetWStringOr(L"EthernetAddress", L""), L"00:1a:2b:3c:4d:5e");
  EXPECT_EQ(json.GetUInt32Or(L"MTU", 0), 1500u);
  ASSERT_EQ(json.GetMember(L"Addresses").ArraySize(), 2u);
  EXPECT_EQ(json.GetMember(L"Addresses").At(0).GetWStringOr(L"IP", L""), L"10.1.2.3");

  NetworkInterfaceRecord read;
  ASSERT_TRUE(read.FromJson(json));
  EXPECT_EQ(read.index, 3);
  EXPECT_EQ(read.name, record.name);
  EXPECT_EQ(read.flags, record.flags);
  EXPECT_EQ(read.type, record.type);
  EXPECT_EQ(read.state, record.state);
  EXPECT_EQ(read.mtu, record.mtu);
  EXPECT_EQ(read.ethernetAddress, record.ethernetAddress);
  EXPECT_EQ(read.broadbandAddress, record.broadbandAddress);
  ASSERT_EQ(read.addresses.size(), 2u);
  EXPECT_EQ(read.addresses.at("10.9.9.9").broadcast.ToString(), "10.9.9.255");
  EXPECT_EQ(read.addresses.at("10.9.9.9").prefixLength, 24);
}

TEST(NetworkInterfaceRecordTest, NamesOutsideTheTablesReadAsZero) {
  NetworkInterfaceRecord read;
  ASSERT_TRUE(read.FromJson(Parse(L"{\"Type\":\"Wifi\",\"State\":\"Up\",\"Addresses\":[]}")));
  // An unknown name gives the loopback type, not the -1 of an absent key. A caller cannot tell
  // "Wifi" from a real loopback by the type alone.
  EXPECT_EQ(read.type, NetworkInterfaceTypeLoopback);
  EXPECT_EQ(read.state, NetworkInterfaceStateDown);
  NetworkInterfaceRecord odd;
  odd.type = 5;
  JSON::Value json;
  odd.ToJson(json);
  EXPECT_EQ(json.GetWStringOr(L"Type", L"x"), L"");
}

TEST(NetworkInterfaceRecordTest, HardwareAddressTexts) {
  // Dashes work as well as colons, and a single digit is padded, 3 becoming 03. Mixed separators
  // or a seventh part void the whole address instead of keeping the parts that were good.
  struct Case {
    const wchar_t* text;
    const char* expected;
  } cases[] = {
      {L"00-1A-2B-3C-4D-5E", "00:1a:2b:3c:4d:5e"},
      {L"0:1a:2B:3:4d:5e", "00:1a:2b:03:4d:5e"},
      {L"00:1a-2b:3c:4d:5e", "00:00:00:00:00:00"},
      {L"00:1a:2b:3c:4d:5e:6f", "00:00:00:00:00:00"},
      {L"", "00:00:00:00:00:00"},
  };
  for (const Case& c : cases) {
    JSON::Value json = Parse(L"{\"Addresses\":[]}");
    json[L"EthernetAddress"].SetString(c.text);
    NetworkInterfaceRecord read;
    // Unlike a bad IP, a bad hardware address does not reject the record: the read succeeds and
    // leaves all zeros.
    ASSERT_TRUE(read.FromJson(json));
    EXPECT_EQ(MacAddressToText(read.ethernetAddress, ':'), c.expected) << c.text;
  }
}

TEST(NetworkInterfaceRecordTest, SameIpTextTwiceKeepsTheLaterValues) {
  NetworkInterfaceRecord read;
  ASSERT_TRUE(read.FromJson(Parse(
      L"{\"Addresses\":[{\"IP\":\"10.0.0.1\",\"Broadcast\":\"10.0.0.255\",\"PrefixLength\":8},"
      L"{\"IP\":\"10.0.0.1\",\"Broadcast\":\"10.0.255.255\",\"PrefixLength\":16}]}")));
  ASSERT_EQ(read.addresses.size(), 1u);
  EXPECT_EQ(read.addresses.at("10.0.0.1").prefixLength, 16);
  EXPECT_EQ(read.addresses.at("10.0.0.1").broadcast.ToString(), "10.0.255.255");
}

TEST(NetworkInterfaceRecordTest, BadOrMissingAddressesRejectTheRecordWithoutThrowing) {
  NetworkInterfaceRecord read = MakeInterface();
  EXPECT_FALSE(read.FromJson(Parse(
      L"{\"Name\":\"lo\",\"Addresses\":[{\"IP\":\"127.0.0.1\",\"Broadcast\":\"127.255.255.255\"},"
      L"{\"IP\":\"not an address\",\"Broadcast\":\"127.255.255.255\"}]}")));
  // The name was "eth0 Ä" before the call. A refused read is not rolled back, so the record is
  // left as a mix and should not be used as either the old or the new one.
  EXPECT_EQ(read.name, "lo");
  EXPECT_EQ(read.addresses.count("127.0.0.1"), 1u);

  NetworkInterfaceRecord missing = MakeInterface();
  // Starts as true, so the check below passes only if FromJson really returned false.
  bool result = true;
  EXPECT_NO_THROW(result = missing.FromJson(Parse(L"{\"Name\":\"eth1\"}")));
  EXPECT_FALSE(result);
  // The two addresses from MakeInterface are gone although the key was absent: the old ones are
  // dropped even when the read fails.
  EXPECT_TRUE(missing.addresses.empty());

  NetworkInterfaceRecord notArray;
  EXPECT_FALSE(notArray.FromJson(Parse(L"{\"Addresses\":\"10.0.0.1\"}")));
  NetworkInterfaceRecord notObject;
  EXPECT_FALSE(notObject.FromJson(Parse(L"[1,2]")));
}

}  // namespace
