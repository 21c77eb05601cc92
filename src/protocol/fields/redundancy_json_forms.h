#pragma once
// The server letter and operation state of the redundant pair as records carry them by name:
// an absent or non-text member reads A (Inactive); the texts follow the links layer's rules.

#include <string_view>

#include "links/redundancy_enums.h"
#include "protocol/fields/enum_json_form.h"

inline constexpr EnumJsonForm<Redundancy::ServerId> kServerJsonForm{
    Redundancy::ServerId::A, static_cast<std::wstring_view (*)(Redundancy::ServerId) noexcept>(&Redundancy::ServerToText),
    &Redundancy::ServerFromText};

inline constexpr EnumJsonForm<Redundancy::OperationState> kOperationStateJsonForm{
    Redundancy::OperationState::Inactive, &Redundancy::OperationStateToText, &Redundancy::OperationStateFromText};
