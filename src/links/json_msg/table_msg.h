#pragma once
// The Serialize and Deserialize of a message type whose own members form a field table: the
// base type's members first (its error returned unchanged), then the table's. A type derives
// from TableMsg<Type> (or TableMsg<Type, Base> below another message type) and declares
//   static const JSON::FieldTable<Type>& Fields();
// A table field that must be readable (StrictField) fails the reading with the JSON error's text.

#include <exception>
#include <type_traits>
#include <utility>

#include "foundation/errors/err_info.h"
#include "foundation/json/field_table.h"
#include "foundation/json/field_table_result.h"
#include "foundation/json/json_object_writer.h"
#include "foundation/json/json_value.h"
#include "links/json_msg/json_msg.h"

namespace Network {

// The class that declares a member function, from the type of a pointer to it.
template <typename MemberFunction>
struct DeclaringClass;
template <typename Class, typename Result, typename... Args>
struct DeclaringClass<Result (Class::*)(Args...) const> {
  using Type = Class;
};

template <typename Derived, typename Base = JsonMsg>
class TableMsg : public Base {
 public:
  using Base::Base;

  ErrInfo SerializeMembers(JSON::ObjectWriter& out) const override {
    // A base whose Serialize was overridden below its SerializeMembers gives its members whole,
    // through Serialize, so that nothing it writes is missed.
    using SerializeOwner = typename DeclaringClass<decltype(&Base::Serialize)>::Type;
    using MembersOwner = typename DeclaringClass<decltype(&Base::SerializeMembers)>::Type;
    ErrInfo result = std::is_same_v<SerializeOwner, MembersOwner> ? Base::SerializeMembers(out)
                                                                  : Base::Serialize(out.Tree());
    if (!result.IsOk()) return result;
    try {
      Derived::Fields().Stream(static_cast<const Derived&>(*this), out);
    } catch (const std::exception& e) {
      result.SetTextUtf8(e.what());
    }
    return result;
  }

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
