/*
 * Supplies the member tables that drive reading and writing of the attach, error and metrics
 * messages, and the factory that makes an empty message from a received type name. The other
 * common types add no members to the base message and need only their factory entry. The tables
 * and the factory are built on first use and shared from then on.
 */
#include "links/json_msg/common_msgs.h"

#include "foundation/json/field_kinds.h"
#include "foundation/time/clock.h"

namespace Network {
namespace {

// "Metrics": written as the array of families; read by JsonMsgMetrics::Deserialize.
struct MetricFamiliesCodec {
  void Write(JSON::Value& target, const std::vector<metrics::MetricFamily>& families) const {
    WriteMetricFamilies(families, target);
  }
  // The table marks this member as write-only, so the reading that counts is the one in
  // `JsonMsgMetrics::Deserialize`, which can refuse the message with its own error text.
  bool Read(const JSON::Value& source, std::vector<metrics::MetricFamily>& families) const {
    return ReadMetricFamilies(source, families);
  }
};

}  // namespace

const JSON::FieldTable<JsonMsgAtt>& JsonMsgAtt::Fields() {
  static const JSON::FieldTable<JsonMsgAtt> table{
      JSON::StrictField(L"leader_id", &JsonMsgAtt::LeaderId),
      JSON::StrictField(L"seg_count", &JsonMsgAtt::SegCount),
      JSON::StrictField(L"seg_number", &JsonMsgAtt::SegNumber),
  };
  return table;
}

const JSON::FieldTable<JsonMsgError>& JsonMsgError::Fields() {
  static const JSON::FieldTable<JsonMsgError> table{
      JSON::StrictField(L"code", &JsonMsgError::Code),
      JSON::StrictField(L"txt", &JsonMsgError::Txt),
  };
  return table;
}

// The clock counts in steps of 100 ns, ten to a microsecond: 10,000,000 steps are one second and
// give 1,000,000.
int64_t JsonMsgMetrics::CurrentClientTime() noexcept { return GetWallTime100ns() / 10; }

// The constructor has already put the current time in `ClientTime`; the default of 0 keeps that
// local time from passing for the sender's when the member is absent.
const JSON::FieldTable<JsonMsgMetrics>& JsonMsgMetrics::Fields() {
  static const JSON::FieldTable<JsonMsgMetrics> table{
      JSON::Field(L"ClientTime", &JsonMsgMetrics::ClientTime, int64_t{0}),
      JSON::WriteOnly(JSON::Field(L"Metrics", &JsonMsgMetrics::Metrics, {}, MetricFamiliesCodec{})),
  };
  return table;
}

// The table's members are read first and their error is returned as it is. A missing "Metrics"
// fails like an unreadable one.
ErrInfo JsonMsgMetrics::Deserialize(const JSON::Value& source) {
  ErrInfo result = TableMsg::Deserialize(source);
  if (!result.IsOk()) return result;
  const JSON::Value* families = source.FindMember(L"Metrics");
  if (families == nullptr || !ReadMetricFamilies(*families, Metrics)) {
    result = ERR_INFO("Network::JsonMsgMetrics::Deserialize");
    result.SetText(L"JsonMsgMetrics::Deserialize - can't deserialize metrics");
  }
  return result;
}

const JsonMsgFactoryTable& CommonJsonMsgFactory() {
  using Entry = JsonMsgFactoryTable::Entry;
  static const JsonMsgFactoryTable factory{
      Entry::Of<JsonMsgIdle>(JsonMsgIdle::kType),   Entry::Of<JsonMsgPing>(JsonMsgPing::kType),
      Entry::Of<JsonMsgAck>(JsonMsgAck::kType),     Entry::Of<JsonMsgAtt>(JsonMsgAtt::kType),
      Entry::Of<JsonMsgError>(JsonMsgError::kType), Entry::Of<JsonMsgOk>(JsonMsgOk::kType),
      Entry::Of<JsonMsgMetrics>(JsonMsgMetrics::kType), Entry::Of<JsonMsgGetMetrics>(JsonMsgGetMetrics::kType),
  };
  return factory;
}

}  // namespace Network
