#pragma once
// The state of one control link, or of an aggregate of links. Carried as a number in
// "connections_state" and as its name in the ingest's state record.

#include <cstdint>
#include <string_view>

#include "foundation/text/enum_name_table.h"
#include "protocol/fields/enum_json_form.h"

enum class ConnectionState : int32_t {
  Disconnected = 0,
  Connected = 1,
  NotConfigured = 2,
};

// Every value other than 0 and 1 writes "NotConfigured"; every text other than the two link
// names reads as NotConfigured.
inline constexpr auto kConnectionStateNames =
    MakeEnumNameTable<ConnectionState>({
                                           {ConnectionState::Disconnected, L"Disconnected"},
                                           {ConnectionState::Connected, L"Connected"},
                                           {ConnectionState::NotConfigured, L"NotConfigured"},
                                       })
        .WithDefault(ConnectionState::NotConfigured, L"NotConfigured");

std::wstring_view ConnectionStateToName(ConnectionState state) noexcept;
ConnectionState ConnectionStateFromName(std::wstring_view name) noexcept;

// For records that hold a state by name: an absent member reads as Disconnected.
inline constexpr EnumJsonForm<ConnectionState> kConnectionStateJsonForm{
    ConnectionState::Disconnected, &ConnectionStateToName, &ConnectionStateFromName};
