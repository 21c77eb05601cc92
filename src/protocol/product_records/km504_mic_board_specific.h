#pragma once
// The microphone board settings of a KM504 panel: one entry of the board-specific settings that
// a panel's set-up data carries. Only read.

#include <cstdint>
#include <vector>

#include "foundation/json/field_table.h"
#include "protocol/product_enums/device_board_enums.h"

namespace QuorvelCommon {

struct Km504MicBoardSpecific {
  int32_t Gain = 5;
  EGainAdjustingMode GainAdjustingMode = EGainAdjustingMode::ImmediateGainUpdate;
  std::vector<uint32_t> GpoList;  // the general-purpose outputs the microphone drives

  bool operator==(const Km504MicBoardSpecific&) const = default;

  // "Gain" (default 5), "GainAdjustingMode" by name (an unknown one reads ImmediateGainUpdate),
  // "GpoList" read up to its first element that is no unsigned 32-bit number. Always true.
  bool FromJson(const JSON::Value& json);
  static const JSON::FieldTable<Km504MicBoardSpecific>& Fields();
};

}  // namespace QuorvelCommon
