/*
 * Converts link states through the header's table, whose default answers for unmatched input.
 */
#include "protocol/core_enums/connection_state.h"

std::wstring_view ConnectionStateToName(ConnectionState state) noexcept {
  return kConnectionStateNames.NameOf(state);
}

ConnectionState ConnectionStateFromName(std::wstring_view name) noexcept {
  return kConnectionStateNames.ValueOf(name);
}
