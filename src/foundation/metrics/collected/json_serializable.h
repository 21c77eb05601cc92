#pragma once
// The JSON form of the collected metric records, the form the servers receive.

namespace JSON {
class Value;
}

namespace metrics {

class IJsonSerializable {
 public:
  virtual ~IJsonSerializable() = default;
  // Writes the record's members into `out`, which becomes an object (it must be undefined or an
  // object already).
  virtual void ToJson(JSON::Value& out) const = 0;
  // Reads the record from `in` with the forgiving getters; false when a required member is
  // missing or a value is out of its range. Throws nothing but an allocation failure.
  virtual bool FromJson(const JSON::Value& in) = 0;

  // Records compare by their fields alone.
  bool operator==(const IJsonSerializable&) const = default;

 protected:
  IJsonSerializable() = default;
  IJsonSerializable(const IJsonSerializable&) = default;
  IJsonSerializable& operator=(const IJsonSerializable&) = default;
};

}  // namespace metrics
