#pragma once
// The unit messages that carry nothing but the envelope: the requests the controllers and
// discovery send, and the unit's "get_time".

#include "links/json_msg/json_msg.h"

namespace Network {

template <const wchar_t* Type>
class UnitRequestMsg final : public JsonMsg {
 public:
  static constexpr const wchar_t* kType = Type;
  UnitRequestMsg() : JsonMsg(kType) {}
};

inline constexpr wchar_t kDevFindType[] = L"dev_find";
inline constexpr wchar_t kGetDevInfoType[] = L"get_dev_info";
inline constexpr wchar_t kGetStateType[] = L"get_state";
inline constexpr wchar_t kGetInputsType[] = L"get_inputs";
inline constexpr wchar_t kGetFmFreqType[] = L"get_fm_freq";
inline constexpr wchar_t kGetFmQualityType[] = L"get_fm_quality";
inline constexpr wchar_t kGetRdsDataType[] = L"get_rds_data";
inline constexpr wchar_t kGetTimeType[] = L"get_time";
inline constexpr wchar_t kGetBypassType[] = L"get_bypass";

// Discovery's broadcast; every unit that hears it answers "dev_info".
using JsonMsgDevFind = UnitRequestMsg<kDevFindType>;
using JsonMsgGetDevInfo = UnitRequestMsg<kGetDevInfoType>;
using JsonMsgGetState = UnitRequestMsg<kGetStateType>;
using JsonMsgGetInputs = UnitRequestMsg<kGetInputsType>;
using JsonMsgGetFmFreq = UnitRequestMsg<kGetFmFreqType>;
using JsonMsgGetFmQuality = UnitRequestMsg<kGetFmQualityType>;
using JsonMsgGetRdsData = UnitRequestMsg<kGetRdsDataType>;
// The unit asks for the time; the answer is "cur_time".
using JsonMsgGetTime = UnitRequestMsg<kGetTimeType>;
using JsonMsgGetBypass = UnitRequestMsg<kGetBypassType>;

}  // namespace Network
