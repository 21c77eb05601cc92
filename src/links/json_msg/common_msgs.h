#pragma once
// The eight message types every JSON link understands: the keep-alive "idle", the UDP link's
// "ping", "ack" and "attach", the replies "ok" and "error", and "metrics" / "get_metrics".

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/json/field_table.h"
#include "foundation/metrics/collected/metric_family.h"
#include "links/json_msg/json_msg.h"
#include "links/json_msg/json_msg_factory_table.h"
#include "links/json_msg/table_msg.h"

namespace Network {

// The keep-alive that the TCP links send every second; the receiving link swallows it.
class JsonMsgIdle final : public JsonMsg {
 public:
  static constexpr const wchar_t* kType = L"idle";
  JsonMsgIdle() : JsonMsg(kType) {}
};

class JsonMsgPing final : public JsonMsg {
 public:
  static constexpr const wchar_t* kType = L"ping";
  JsonMsgPing() : JsonMsg(kType) {}
};

// Acknowledges the message whose id it carries in "ack_msg_id".
class JsonMsgAck final : public JsonMsg {
 public:
  static constexpr const wchar_t* kType = L"ack";
  explicit JsonMsgAck(uint32_t ackMsgId = 0) : JsonMsg(kType) { SetAckMsgId(ackMsgId); }
};

// One segment of a message whose attachment travels in pieces; the segment's bytes are its
// attachment. All three members are required.
class JsonMsgAtt final : public TableMsg<JsonMsgAtt> {
 public:
  static constexpr const wchar_t* kType = L"attach";
  JsonMsgAtt() : TableMsg(kType) {}

  uint32_t LeaderId = 0;   // the id of the message whose attachment is split
  uint32_t SegCount = 0;   // number of segments
  uint32_t SegNumber = 0;  // this segment's index, from 0

  static const JSON::FieldTable<JsonMsgAtt>& Fields();
};

// A failure notice or reply; a request answered by one fails with its "txt". Both members are
// required. Product errors of other types carry the same two members first.
class JsonMsgError : public TableMsg<JsonMsgError> {
 public:
  static constexpr const wchar_t* kType = L"error";
  explicit JsonMsgError(std::wstring type = kType) : TableMsg(std::move(type)) {}

  uint32_t Code = 0;
  std::wstring Txt;

  static const JSON::FieldTable<JsonMsgError>& Fields();
};

class JsonMsgOk final : public JsonMsg {
 public:
  static constexpr const wchar_t* kType = L"ok";
  explicit JsonMsgOk(uint32_t ackMsgId = 0) : JsonMsg(kType) { SetAckMsgId(ackMsgId); }
};

// The client's metric families at a client time.
class JsonMsgMetrics final : public TableMsg<JsonMsgMetrics> {
 public:
  static constexpr const wchar_t* kType = L"metrics";
  JsonMsgMetrics() : TableMsg(kType), ClientTime(CurrentClientTime()) {}

  // The wall clock in microseconds since 1970-01-01 00:00:00 UTC.
  static int64_t CurrentClientTime() noexcept;

  int64_t ClientTime;  // "ClientTime", microseconds since 1970; absent reads 0
  std::vector<metrics::MetricFamily> Metrics;

  // "Metrics" must read as an array of metric families.
  ErrInfo Deserialize(const JSON::Value& source) override;

  static const JSON::FieldTable<JsonMsgMetrics>& Fields();
};

class JsonMsgGetMetrics final : public JsonMsg {
 public:
  static constexpr const wchar_t* kType = L"get_metrics";
  JsonMsgGetMetrics() : JsonMsg(kType) {}
};

// The eight common types, in the order a received "msg" is compared with them.
const JsonMsgFactoryTable& CommonJsonMsgFactory();

}  // namespace Network
