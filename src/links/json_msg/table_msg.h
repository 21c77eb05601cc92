#pragma once
// The Serialize and Deserialize of a message type whose own members form a field table: the
// base type's members first (its error returned unchanged), then the table's. A type derives
// from TableMsg<Type> (or TableMsg<Type, Base> below another message type) and declares
//   static const JSON::FieldTable<Type>& Fields();
// A table field that must be readable (StrictField) fails the reading with the JSON error's text.

#include <utility>

#include "foundation/errors/err_info.h"
#include "foundation/json/field_table.h"
#include "foundation/json/field_table_result.h"
#include "foundation/json/json_value.h"
#include "links/json_msg/json_msg.h"

namespace Network {

template <typename Derived, typename Base = JsonMsg>
class TableMsg : public Base {
 public:
  using Base::Base;

  ErrInfo Serialize(JSON::Value& target) const override {
    ErrInfo result = Base::Serialize(target);
    if (!result.IsOk()) return result;
    return JSON::WriteFields(std::move(result), Derived::Fields(), static_cast<const Derived&>(*this), target);
  }

  ErrInfo Deserialize(const JSON::Value& source) override {
    ErrInfo result = Base::Deserialize(source);
    if (!result.IsOk()) return result;
    return JSON::ReadFields(std::move(result), Derived::Fields(), static_cast<Derived&>(*this), source);
  }
};

}  // namespace Network
