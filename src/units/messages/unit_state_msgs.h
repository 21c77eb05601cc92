#pragma once
// A unit's state and its input routing: "set_state" and "state" (the sample rate and one setting
// per unit input), "set_inputs" (where each input is to stream its RTP) and "inputs" (where the
// unit reports it streams). A "device_freq" or "freq" outside u32, or an "inputs" of
// "set_inputs" or "inputs" that is not an array, refuses the message; everything else a peer gets
// wrong reads as "not given".

#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/json/field_kinds.h"
#include "foundation/json/field_table.h"
#include "links/json_msg/table_msg.h"
#include "net/sock_addr.h"
#include "units/messages/unit_msg_fields.h"

namespace Network {

enum class UnitInputSelect : int32_t { None = 0, Aes = 1, Analog = 2 };
enum class UnitInputGain : int32_t { None = 0, Minus10dBu = 1, Plus4dBu = 2 };

// Wire texts: "aes", "analog"; "-10dBu", "+4dBu". None has no text and is never written.
std::wstring_view UnitInputSelectToName(UnitInputSelect select);
UnitInputSelect UnitInputSelectFromName(std::wstring_view name);
std::wstring_view UnitInputGainToName(UnitInputGain gain);
UnitInputGain UnitInputGainFromName(std::wstring_view name);

// One unit input's setting; each member is written only when given. An array element that is
// not an object reads as nothing given.
struct UnitInputSetting {
  UnitInputSelect Select = UnitInputSelect::None;  // "select"
  UnitInputGain Gain = UnitInputGain::None;        // "gain"
  uint32_t Freq = 0;                               // "freq": 0 = not given

  bool operator==(const UnitInputSetting&) const = default;
  static const JSON::FieldTable<UnitInputSetting>& Fields();
};

// Where one unit input is to stream: not given (""), given and off ("off"), or a target
// ("a.b.c.d:port").
struct UnitInputRoute {
  bool Given = false;
  SockAddr Target;  // unset: the input is off

  bool operator==(const UnitInputRoute&) const = default;
};

// The members "set_state" and "state" share.
template <const wchar_t* Type>
class UnitStateMsg final : public TableMsg<UnitStateMsg<Type>> {
 public:
  static constexpr const wchar_t* kType = Type;
  UnitStateMsg() : TableMsg<UnitStateMsg<Type>>(kType) {}

  uint32_t DeviceFreq = 0;  // "device_freq", Hz: 0 = not given
  std::vector<UnitInputSetting> Inputs;

  static const JSON::FieldTable<UnitStateMsg>& Fields() {
    static const JSON::FieldTable<UnitStateMsg> table{
        IntegerOnlyField(L"device_freq", &UnitStateMsg::DeviceFreq),
        NonEmptyArrayField(L"inputs", &UnitStateMsg::Inputs, JSON::RecordCodec<UnitInputSetting>{},
                           WhenNotArray::Keeps),
    };
    return table;
  }
};

inline constexpr wchar_t kSetStateType[] = L"set_state";
inline constexpr wchar_t kStateType[] = L"state";
using JsonMsgSetState = UnitStateMsg<kSetStateType>;
using JsonMsgState = UnitStateMsg<kStateType>;

// A route as its text.
struct UnitInputRouteCodec {
  void Write(JSON::Value& target, const UnitInputRoute& route) const;
  bool Read(const JSON::Value& source, UnitInputRoute& route) const;
};

// An address as its text, "" for an unset one; a text that is not an IPv4 address with a port
// reads unset.
struct UnitAddressCodec {
  void Write(JSON::Value& target, const SockAddr& address) const;
  bool Read(const JSON::Value& source, SockAddr& address) const;
};

class JsonMsgSetInputs final : public TableMsg<JsonMsgSetInputs> {
 public:
  static constexpr const wchar_t* kType = L"set_inputs";
  JsonMsgSetInputs() : TableMsg(kType) {}

  std::vector<UnitInputRoute> Inputs;  // one per unit input

  static const JSON::FieldTable<JsonMsgSetInputs>& Fields();
};

class JsonMsgInputs final : public TableMsg<JsonMsgInputs> {
 public:
  static constexpr const wchar_t* kType = L"inputs";
  JsonMsgInputs() : TableMsg(kType) {}

  std::vector<SockAddr> Inputs;  // one per unit input; unset: none

  static const JSON::FieldTable<JsonMsgInputs>& Fields();
};

}  // namespace Network
