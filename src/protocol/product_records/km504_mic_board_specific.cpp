/*
 * Reads the microphone board settings from JSON through a single field table, tolerating missing
 * or unusable members.
 */
#include "protocol/product_records/km504_mic_board_specific.h"

#include "foundation/json/field_kinds.h"
#include "protocol/fields/enum_json_form.h"
#include "protocol/fields/record_fields.h"

namespace QuorvelCommon {

namespace {
constexpr EnumJsonForm<EGainAdjustingMode> kGainModeForm{EGainAdjustingMode::ImmediateGainUpdate,
                                                         &GainAdjustingModeToName, &GainAdjustingModeFromName};
}

const JSON::FieldTable<Km504MicBoardSpecific>& Km504MicBoardSpecific::Fields() {
  using R = Km504MicBoardSpecific;
  // The 5 repeats the initializer of Gain in the header; change both together, or a missing "Gain"
  // will read differently from a fresh record.
  static const JSON::FieldTable<R> table{
      JSON::Field(L"Gain", &R::Gain, int32_t{5}),
      RecordFields::NameField(L"GainAdjustingMode", &R::GainAdjustingMode, kGainModeForm),
      JSON::ListField(L"GpoList", &R::GpoList),
  };
  return table;
}

bool Km504MicBoardSpecific::FromJson(const JSON::Value& json) {
  // The table's result is ignored, so callers cannot learn from the return value that a member was
  // unusable.
  Fields().Read(*this, json);
  return true;
}

}  // namespace QuorvelCommon
