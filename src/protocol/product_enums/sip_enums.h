#pragma once
// The SIP side of the gateway as the product protocol carries it by name: the state of a SIP
// call, the SIP state of an abonent and the kind of a SIP transport. Constant tables; any thread
// and any static initialiser may convert. A value without a name writes the empty text; an
// unknown name reads 0.

#include <cstdint>
#include <string_view>

#include "foundation/text/enum_name_table.h"
#include "protocol/fields/enum_json_form.h"

namespace QuorvelCommon {

enum class ESipCallState : uint32_t {
  NONE = 0,
  CALLING = 1,
  INCOMING = 2,
  EARLY = 3,
  CONNECTING = 4,
  CONFIRMED = 5,
  DISCONNECTED = 6,
};

inline constexpr auto kSipCallStateNames = MakeEnumNameTable<ESipCallState>({
    {ESipCallState::NONE, L"NONE"},
    {ESipCallState::CALLING, L"CALLING"},
    {ESipCallState::INCOMING, L"INCOMING"},
    {ESipCallState::EARLY, L"EARLY"},
    {ESipCallState::CONNECTING, L"CONNECTING"},
    {ESipCallState::CONFIRMED, L"CONFIRMED"},
    {ESipCallState::DISCONNECTED, L"DISCONNECTED"},
});

constexpr std::wstring_view SipCallStateToName(ESipCallState state) noexcept { return kSipCallStateNames.NameOf(state); }
constexpr ESipCallState SipCallStateFromName(std::wstring_view name) noexcept {
  return kSipCallStateNames.ValueOf(name);
}

enum class ESipAbonentState : uint32_t {
  Disabled = 0,
  SipRegError = 1,
  Online = 2,
  Connecting = 3,
  Conversation = 4,
};

inline constexpr auto kSipAbonentStateNames = MakeEnumNameTable<ESipAbonentState>({
    {ESipAbonentState::Disabled, L"Disabled"},
    {ESipAbonentState::SipRegError, L"SipRegError"},
    {ESipAbonentState::Online, L"Online"},
    {ESipAbonentState::Connecting, L"Connecting"},
    {ESipAbonentState::Conversation, L"Conversation"},
});

constexpr std::wstring_view SipAbonentStateToName(ESipAbonentState state) noexcept {
  return kSipAbonentStateNames.NameOf(state);
}
constexpr ESipAbonentState SipAbonentStateFromName(std::wstring_view name) noexcept {
  return kSipAbonentStateNames.ValueOf(name);
}
// For records that hold a SIP abonent state by name: an absent member reads as Disabled.
inline constexpr EnumJsonForm<ESipAbonentState> kSipAbonentStateJsonForm{ESipAbonentState::Disabled,
                                                                         &SipAbonentStateToName,
                                                                         &SipAbonentStateFromName};

// The IPv6 kinds are the IPv4 ones with bit 7 set.
enum class ESipTransportType : int32_t {
  UNSPECIFIED = 0,
  UDP = 1,
  TCP = 2,
  TLS = 3,
  UDP6 = 129,
  TCP6 = 130,
  TLS6 = 131,
};

inline constexpr auto kSipTransportTypeNames = MakeEnumNameTable<ESipTransportType>({
    {ESipTransportType::UNSPECIFIED, L"UNSPECIFIED"},
    {ESipTransportType::UDP, L"UDP"},
    {ESipTransportType::TCP, L"TCP"},
    {ESipTransportType::TLS, L"TLS"},
    {ESipTransportType::UDP6, L"UDP6"},
    {ESipTransportType::TCP6, L"TCP6"},
    {ESipTransportType::TLS6, L"TLS6"},
});

constexpr std::wstring_view SipTransportTypeToName(ESipTransportType type) noexcept {
  return kSipTransportTypeNames.NameOf(type);
}
constexpr ESipTransportType SipTransportTypeFromName(std::wstring_view name) noexcept {
  return kSipTransportTypeNames.ValueOf(name);
}

}  // namespace QuorvelCommon
