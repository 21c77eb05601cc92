/*
 * Lets a received message be made from its "msg" text, by way of one shared table. Each entry
 * pairs a class with the kType that its own constructor hands to the base, so the text a message
 * is found by and the text it carries come from one constant. Callers get a const reference to the
 * same table on every call.
 */
#include "units/messages/unit_msg_factory.h"

#include "units/messages/unit_bypass_msgs.h"
#include "units/messages/unit_description_msgs.h"
#include "units/messages/unit_requests.h"
#include "units/messages/unit_state_msgs.h"
#include "units/messages/unit_time_msgs.h"
#include "units/messages/unit_tuner_msgs.h"

namespace Network {

const JsonMsgFactoryTable& UnitJsonMsgFactory() {
  using Entry = JsonMsgFactoryTable::Entry;
  // Built on the first call, in one thread even if several arrive together, and kept until the
  // program ends. A new unit message needs an entry here as well as its class.
  static const JsonMsgFactoryTable catalogue{
      Entry::Of<JsonMsgDevFind>(JsonMsgDevFind::kType),
      Entry::Of<JsonMsgGetDevInfo>(JsonMsgGetDevInfo::kType),
      Entry::Of<JsonMsgDevInfo>(JsonMsgDevInfo::kType),
      Entry::Of<JsonMsgGetState>(JsonMsgGetState::kType),
      Entry::Of<JsonMsgSetState>(JsonMsgSetState::kType),
      Entry::Of<JsonMsgState>(JsonMsgState::kType),
      Entry::Of<JsonMsgGetInputs>(JsonMsgGetInputs::kType),
      Entry::Of<JsonMsgSetInputs>(JsonMsgSetInputs::kType),
      Entry::Of<JsonMsgInputs>(JsonMsgInputs::kType),
      Entry::Of<JsonMsgGetFmFreq>(JsonMsgGetFmFreq::kType),
      Entry::Of<JsonMsgSetFmFreq>(JsonMsgSetFmFreq::kType),
      Entry::Of<JsonMsgFmFreq>(JsonMsgFmFreq::kType),
      Entry::Of<JsonMsgGetFmQuality>(JsonMsgGetFmQuality::kType),
      Entry::Of<JsonMsgFmQuality>(JsonMsgFmQuality::kType),
      Entry::Of<JsonMsgGetRdsData>(JsonMsgGetRdsData::kType),
      Entry::Of<JsonMsgRdsData>(JsonMsgRdsData::kType),
      Entry::Of<JsonMsgGetTime>(JsonMsgGetTime::kType),
      Entry::Of<JsonMsgCurTime>(JsonMsgCurTime::kType),
      Entry::Of<JsonMsgBypass>(JsonMsgBypass::kType),
      Entry::Of<JsonMsgGetBypass>(JsonMsgGetBypass::kType),
      Entry::Of<JsonMsgSetBypass>(JsonMsgSetBypass::kType),
  };
  return catalogue;
}

}  // namespace Network
