/*
 * Maps the receive-queue settings and their nested stretch-buffer settings to JSON, each through
 * its own field table. The outer table holds the inner record as one field, so a single read or
 * write of the queue settings covers both.
 */
#include "protocol/stream/rtp_queue_params.h"

#include "foundation/json/field_kinds.h"
#include "foundation/json/json_value.h"
#include "protocol/fields/record_fields.h"

namespace Network {

namespace {

constexpr EnumJsonForm<StretchBufferType> kStretchBufferTypeForm{StretchBufferType::Default, &StretchBufferTypeToName,
                                                                 &StretchBufferTypeFromName};

}  // namespace

const JSON::FieldTable<StretchBufferParams>& StretchBufferParams::Fields() {
  static const JSON::FieldTable<StretchBufferParams> table{
      RecordFields::NameField(L"Type", &StretchBufferParams::Type, kStretchBufferTypeForm),
      JSON::Field(L"Args", &StretchBufferParams::Args),
  };
  return table;
}

void StretchBufferParams::ToJson(JSON::Value& json) const { Fields().Write(*this, json); }

bool StretchBufferParams::FromJson(const JSON::Value& json) {
  Fields().Read(*this, json);
  return true;
}

const JSON::FieldTable<RtpQueueParams>& RtpQueueParams::Fields() {
  // The fields differ on absence. Reading {"RecvDelay": 20} into a record holding a maximum of 40
  // keeps the 40, while its stretch-buffer settings return to their defaults. What a reused record
  // held before therefore matters for the delays alone.
  static const JSON::FieldTable<RtpQueueParams> table{
      JSON::KeepingField(L"RecvDelayMax", &RtpQueueParams::RecvDelayMax),
      JSON::KeepingField(L"RecvDelay", &RtpQueueParams::RecvDelay),
      // Absent or not an object: as read from an empty object, the defaults.
      JSON::Field(L"StretchBufferParams", &RtpQueueParams::StretchBufferParams),
  };
  return table;
}

void RtpQueueParams::ToJson(JSON::Value& json) const { Fields().Write(*this, json); }

bool RtpQueueParams::FromJson(const JSON::Value& json) {
  Fields().Read(*this, json);
  return true;
}

}  // namespace Network
