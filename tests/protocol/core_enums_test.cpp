// The protocol's enumerations: names, the fallback of each conversion, the optional forms, and
// conversions made from another unit's static initialiser.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "protocol/product_enums/abonent_enums.h"
#include "protocol/core_enums/connection_state.h"
#include "protocol/core_enums/device_type.h"
#include "protocol/core_enums/peer_enums.h"
#include "protocol/stream/rtp_stream_enums.h"
#include "support/enum_value.h"

namespace {

using test_support::As;

// Converted while this unit is initialised, before main.
struct EarlyConversions {
  // The members are filled in declaration order and copy the names into strings, so the test later
  // compares what the conversion gave at that moment.
  std::wstring deviceName = std::wstring(DeviceTypeToName(DeviceType::Ingest));
  DeviceType device = DeviceTypeFromName(L"KM540T");
  // 9 is no listed state, so the fallback path is also exercised this early.
  std::wstring stateName = std::wstring(ConnectionStateToName(As<ConnectionState>(9)));
  std::optional<StreamingProtocol> protocol = StreamingProtocolFromName(std::wstring(L"RtpOverTcp"));
};
// The order in which different units initialise their statics is not fixed by the language. The
// name tables must therefore be usable before any dynamic initialiser has run; a table filled by
// one could still be empty here.
const EarlyConversions s_early;

TEST(CoreEnumsTest, ConvertsDuringStaticInitialisation) {
  EXPECT_EQ(s_early.deviceName, L"Ingest");
  EXPECT_EQ(s_early.device, DeviceType::KM540T);
  EXPECT_EQ(s_early.stateName, L"NotConfigured");
  EXPECT_EQ(s_early.protocol, StreamingProtocol::RtpOverTcp);
}

TEST(CoreEnumsTest, NamesAndFallbacks) {
  struct NameCase {
    const char* what;
    // Only a view is stored, and it is compared after the whole table has been built. The
    // conversions must return names that outlive the call, such as literals.
    std::wstring_view actual;
    std::wstring_view expected;
  };
  // Values outside the list are tried next to the last listed ones, and the fallback depends on
  // the type: DeviceType 28 gives None, ConnectionState 7 gives NotConfigured, and the other types
  // give an empty name. RtpIoResamplerType -1 is a listed value, not an error. RtpIoSyncScheme has
  // gaps, so 3 has no name although 10 does.
  const std::vector<NameCase> names = {
      {"DeviceType 0", DeviceTypeToName(DeviceType::None), L"None"},
      {"DeviceType 24", DeviceTypeToName(DeviceType::Ingest), L"Ingest"},
      {"DeviceType 27", DeviceTypeToName(DeviceType::VANTRO), L"VANTRO"},
      {"DeviceType 28", DeviceTypeToName(As<DeviceType>(28)), L"None"},
      {"DeviceType -1", DeviceTypeToName(As<DeviceType>(-1)), L"None"},
      {"ServiceType 9", ServiceTypeToName(ServiceType::VoiceRecognition), L"VoiceRecognition"},
      {"ServiceType 11", ServiceTypeToName(As<ServiceType>(11)), L""},
      {"OperatingSystemType 4", OperatingSystemTypeToName(OperatingSystemType::macOS), L"macOS"},
      {"OperatingSystemType 7", OperatingSystemTypeToName(As<OperatingSystemType>(7)), L""},
      {"ConnectionState 0", ConnectionStateToName(ConnectionState::Disconnected), L"Disconnected"},
      {"ConnectionState 1", ConnectionStateToName(ConnectionState::Connected), L"Connected"},
      {"ConnectionState 2", ConnectionStateToName(ConnectionState::NotConfigured), L"NotConfigured"},
      {"ConnectionState 7", ConnectionStateToName(As<ConnectionState>(7)), L"NotConfigured"},
      {"ConnectionState -1", ConnectionStateToName(As<ConnectionState>(-1)), L"NotConfigured"},
      {"StretchBufferType 2", StretchBufferTypeToName(StretchBufferType::Soxr), L"Soxr"},
      {"StretchBufferType 5", StretchBufferTypeToName(As<StretchBufferType>(5)), L""},
      {"StreamingProtocol 1", StreamingProtocolToName(StreamingProtocol::RtpOverTcp), L"RtpOverTcp"},
      {"StreamingProtocol 2", StreamingProtocolToName(As<StreamingProtocol>(2)), L""},
      {"RtpIoResamplerType -1", RtpIoResamplerTypeToName(RtpIoResamplerType::None), L"None"},
      {"RtpIoResamplerType 5", RtpIoResamplerTypeToName(RtpIoResamplerType::Bez6), L"Bez6"},
      {"RtpIoResamplerType 8", RtpIoResamplerTypeToName(As<RtpIoResamplerType>(8)), L""},
      {"RtpIoSyncScheme 10", RtpIoSyncSchemeToName(RtpIoSyncScheme::PtpOff_KM5XX), L"PtpOff_KM5XX"},
      {"RtpIoSyncScheme 3", RtpIoSyncSchemeToName(As<RtpIoSyncScheme>(3)), L""},
      {"RtpSyncProtocolVersion 1", kRtpSyncProtocolVersionNames.NameOf(RtpSyncProtocolVersion::MaxVersion), L"Ver1"},
      {"EAbonentCellType 2", QuorvelCommon::AbonentCellTypeToName(QuorvelCommon::EAbonentCellType::PreAssigned),
       L"PreAssigned"},
      {"EAbonentCellType 3", QuorvelCommon::AbonentCellTypeToName(As<QuorvelCommon::EAbonentCellType>(3)), L""},
      {"EAbonentCaps 1", QuorvelCommon::AbonentCapsToName(QuorvelCommon::EAbonentCaps::WithoutControl),
       L"WithoutControl"},
  };
  for (const NameCase& c : names) EXPECT_EQ(c.actual, c.expected) << c.what;

  struct ValueCase {
    const char* what;
    // Results are held as plain int so that enumerations of different types fit one table and
    // failures print as numbers.
    int actual;
    int expected;
  };
  // Names match exactly and by case: km504, MacOS and soxr all miss. A miss usually gives 0, but
  // for ConnectionState it gives 2, because 0 is Disconnected and would claim a known state.
  // RtpIoResamplerType keeps a miss apart from an explicit None: Bez7 gives 0, None gives -1.
  const std::vector<ValueCase> values = {
      {"DeviceType KM504", static_cast<int>(DeviceTypeFromName(L"KM504")), 1},
      {"DeviceType km504", static_cast<int>(DeviceTypeFromName(L"km504")), 0},
      {"DeviceType empty", static_cast<int>(DeviceTypeFromName(L"")), 0},
      {"DeviceType optional absent", static_cast<int>(DeviceTypeFromOptionalName(std::nullopt)), 0},
      {"DeviceType optional DECT", static_cast<int>(DeviceTypeFromOptionalName(L"DECT")), 26},
      {"DeviceType optional unknown", static_cast<int>(DeviceTypeFromOptionalName(L"KM999")), 0},
      {"ServiceType Meter", static_cast<int>(ServiceTypeFromName(L"Meter")), 10},
      {"ServiceType unknown", static_cast<int>(ServiceTypeFromName(L"meter")), 0},
      {"OperatingSystemType iOS", static_cast<int>(OperatingSystemTypeFromName(L"iOS")), 5},
      {"OperatingSystemType MacOS", static_cast<int>(OperatingSystemTypeFromName(L"MacOS")), 0},
      {"ConnectionState Connected", static_cast<int>(ConnectionStateFromName(L"Connected")), 1},
      {"ConnectionState Disconnected", static_cast<int>(ConnectionStateFromName(L"Disconnected")), 0},
      {"ConnectionState NotConfigured", static_cast<int>(ConnectionStateFromName(L"NotConfigured")), 2},
      {"ConnectionState connected", static_cast<int>(ConnectionStateFromName(L"connected")), 2},
      {"ConnectionState Connected!", static_cast<int>(ConnectionStateFromName(L"Connected!")), 2},
      {"ConnectionState empty", static_cast<int>(ConnectionStateFromName(L"")), 2},
      {"StretchBufferType Bypass", static_cast<int>(StretchBufferTypeFromName(L"Bypass")), 3},
      {"StretchBufferType soxr", static_cast<int>(StretchBufferTypeFromName(L"soxr")), 0},
      {"RtpIoResamplerType Bez6", static_cast<int>(RtpIoResamplerTypeFromName(L"Bez6")), 5},
      {"RtpIoResamplerType None", static_cast<int>(RtpIoResamplerTypeFromName(L"None")), -1},
      {"RtpIoResamplerType unknown", static_cast<int>(RtpIoResamplerTypeFromName(L"Bez7")), 0},
      {"RtpIoSyncScheme PtpOn", static_cast<int>(RtpIoSyncSchemeFromName(L"PtpOn")), 6},
      {"RtpIoSyncScheme unknown", static_cast<int>(RtpIoSyncSchemeFromName(L"Ptp")), 0},
      {"RtpSyncProtocolVersion min", static_cast<int>(RtpSyncProtocolVersion::MinVersion), 0},
      {"EAbonentCellType Enforced", static_cast<int>(QuorvelCommon::AbonentCellTypeFromName(L"Enforced")), 1},
      {"EAbonentCellType unknown", static_cast<int>(QuorvelCommon::AbonentCellTypeFromName(L"x")), 0},
      {"EAbonentCaps unknown", static_cast<int>(QuorvelCommon::AbonentCapsFromName(L"WithoutcontroL")), 0},
  };
  for (const ValueCase& c : values) EXPECT_EQ(c.actual, c.expected) << c.what;

  // The optional form: no value for an absent or unknown name, so the caller keeps its own.
  EXPECT_EQ(StreamingProtocolFromName(std::nullopt), std::nullopt);
  EXPECT_EQ(StreamingProtocolFromName(L"RtpOverUdp"), StreamingProtocol::RtpOverUdp);
  EXPECT_EQ(StreamingProtocolFromName(L"RtpOverTcp"), StreamingProtocol::RtpOverTcp);
  // A name in the wrong case or an empty one counts as unknown and gives no value, not the first
  // protocol.
  EXPECT_EQ(StreamingProtocolFromName(L"rtpovertcp"), std::nullopt);
  EXPECT_EQ(StreamingProtocolFromName(L""), std::nullopt);
}

// Every listed value reads back from its own name, so no row is mistyped or shadowed.
TEST(CoreEnumsTest, EveryNameReadsBackItsValue) {
  // The bound is the last listed value, so it has to grow with the enumeration. A mistyped or
  // repeated name shows up as a different number: if 5 had the same name as 4, it would read back
  // as 4.
  for (int v = 0; v <= 27; ++v) EXPECT_EQ(static_cast<int>(DeviceTypeFromName(DeviceTypeToName(As<DeviceType>(v)))), v);
  for (int v = 0; v <= 10; ++v) EXPECT_EQ(static_cast<int>(ServiceTypeFromName(ServiceTypeToName(As<ServiceType>(v)))), v);
  for (int v = 0; v <= 6; ++v) {
    EXPECT_EQ(static_cast<int>(OperatingSystemTypeFromName(OperatingSystemTypeToName(As<OperatingSystemType>(v)))), v);
  }
  for (int v = 0; v <= 4; ++v) {
    EXPECT_EQ(static_cast<int>(StretchBufferTypeFromName(StretchBufferTypeToName(As<StretchBufferType>(v)))), v);
  }
  // Starts at -1, where this type keeps None.
  for (int v = -1; v <= 7; ++v) {
    EXPECT_EQ(static_cast<int>(RtpIoResamplerTypeFromName(RtpIoResamplerTypeToName(As<RtpIoResamplerType>(v)))), v);
  }
  // The values are listed one by one because the numbering jumps from 2 to 6 and then to 10; a
  // value in between has no name to read back.
  for (int v : {0, 1, 2, 6, 10}) {
    EXPECT_EQ(static_cast<int>(RtpIoSyncSchemeFromName(RtpIoSyncSchemeToName(As<RtpIoSyncScheme>(v)))), v);
  }
}

TEST(CoreEnumsTest, PeerClasses) {
  std::vector<int> ptpPanels;
  // Runs to 28, one past the last listed device type, so an unlisted value must also be refused.
  for (int v = 0; v <= 28; ++v) {
    if (IsPtpPanelDeviceType(As<DeviceType>(v))) ptpPanels.push_back(v);
  }
  // The panels are not one continuous range: 9 to 11 lie between them but are excluded. Whoever
  // adds a device type has to decide its class explicitly rather than rely on its position.
  EXPECT_EQ(ptpPanels, (std::vector<int>{4, 5, 6, 7, 8, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}));

  // Both arguments count. With VANTRO the second one is accepted at 0 and 2 and refused at 3, and
  // a different device type is refused even with 0.
  EXPECT_TRUE(IsVantroDeviceType(DeviceType::VANTRO, 0));
  EXPECT_TRUE(IsVantroDeviceType(DeviceType::VANTRO, 2));
  EXPECT_FALSE(IsVantroDeviceType(DeviceType::VANTRO, 3));
  EXPECT_FALSE(IsVantroDeviceType(DeviceType::DECT, 0));
}

}  // namespace
