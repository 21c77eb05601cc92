#pragma once
// The FM tuner messages: frequencies ("set_fm_freq", "fm_freq"), reception quality ("fm_quality")
// and RDS texts ("rds_data"), one list entry per tuner. Every list is always written; a list is
// read as far as its elements are of its type and ends before the first that is not, so a peer's
// mistake shortens a list and never refuses the message.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/json/field_kinds.h"
#include "foundation/json/field_table.h"
#include "links/json_msg/table_msg.h"

namespace Network {

template <const wchar_t* Type>
class UnitFmFreqMsg final : public TableMsg<UnitFmFreqMsg<Type>> {
 public:
  static constexpr const wchar_t* kType = Type;
  UnitFmFreqMsg() : TableMsg<UnitFmFreqMsg<Type>>(kType) {}

  std::vector<int32_t> Freq;  // in the unit's own frequency unit

  static const JSON::FieldTable<UnitFmFreqMsg>& Fields() {
    static const JSON::FieldTable<UnitFmFreqMsg> table{JSON::ListField(L"freq", &UnitFmFreqMsg::Freq)};
    return table;
  }
};

inline constexpr wchar_t kSetFmFreqType[] = L"set_fm_freq";
inline constexpr wchar_t kFmFreqType[] = L"fm_freq";
using JsonMsgSetFmFreq = UnitFmFreqMsg<kSetFmFreqType>;
using JsonMsgFmFreq = UnitFmFreqMsg<kFmFreqType>;

class JsonMsgFmQuality final : public TableMsg<JsonMsgFmQuality> {
 public:
  static constexpr const wchar_t* kType = L"fm_quality";
  JsonMsgFmQuality() : TableMsg(kType) {}

  std::vector<int32_t> Rssi, Snr, Multipath, Pilot, Valid;

  static const JSON::FieldTable<JsonMsgFmQuality>& Fields();
};

class JsonMsgRdsData final : public TableMsg<JsonMsgRdsData> {
 public:
  static constexpr const wchar_t* kType = L"rds_data";
  JsonMsgRdsData() : TableMsg(kType) {}

  std::vector<std::wstring> Psrv, Text, Time;

  static const JSON::FieldTable<JsonMsgRdsData>& Fields();
};

}  // namespace Network
