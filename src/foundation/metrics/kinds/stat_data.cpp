/*
 * Writes, reads and prints the statistics snapshots. For JSON, each struct has one table of fields
 * that both ToJson and FromJson go through, so a key added to the table takes part in both
 * directions. Printing is separate and formats the members by hand, sharing only the helper for
 * the time of the maximum.
 */
#include "foundation/metrics/kinds/stat_data.h"

#include <iomanip>
#include <ostream>

#include "foundation/json/field_kinds.h"
#include "foundation/json/json_value.h"
#include "foundation/time/local_time.h"

namespace metrics {

namespace {

// " at HH:MM:SS" of a wall-clock instant; nothing within the first second after 1970.
void PrintTimePoint(std::wostream& out, int64_t ticks) {
  WriteTmWithMilliseconds(TicksToLocalTm(ticks, L" at %T"), out);
}

// "MaxTimePoint" in microseconds. Read value-or-default; fails the read only when the instant
// does not fit in 100-ns ticks.
template <typename Data>
JSON::FieldDef<Data> MaxTimePointField() {
  // Ticks are cut to whole microseconds: 12345 ticks are written as 1234 and read back as 12340,
  // so a round trip can lose up to 9 ticks.
  return JSON::FieldDef<Data>{
      L"MaxTimePoint",
      [](const Data& data, JSON::Value& object) { object[L"MaxTimePoint"].SetInt64(data.max_time_point / 10); },
      [](Data& data, const JSON::Value* member) {
        int64_t microseconds = 0;
        if (member != nullptr) {
          try {
            microseconds = member->GetInt64();
          } catch (...) {
            // A member that GetInt64 rejects by throwing counts as 0, like a missing one.
            microseconds = 0;
          }
        }
        // The builtin returns true on overflow, hence the negation.
        return !__builtin_mul_overflow(microseconds, int64_t{10}, &data.max_time_point);
      }};
}

// Every member reads value-or-default, as collected metrics always have.
template <typename Data, typename Member>
JSON::FieldDef<Data> Figure(std::wstring_view key, Member Data::*member) {
  // The default handed over is Member{}, so 0 for the minimum rather than the -1 a fresh
  // DurationStatData holds.
  return JSON::ValueOrDefault(JSON::Field(key, member, Member{}));
}

const JSON::FieldTable<DurationStatData>& DurationFields() {
  using D = DurationStatData;
  // Built on first use, once even when threads race, and shared by later calls.
  static const JSON::FieldTable<D> table{
      Figure(L"Steps", &D::steps), Figure(L"Min", &D::minimum),   Figure(L"Max", &D::maximum),
      Figure(L"Avg", &D::average), Figure(L"Ratio", &D::ratio), MaxTimePointField<D>(),
  };
  return table;
}

const JSON::FieldTable<ValueStatData>& ValueFields() {
  using V = ValueStatData;
  static const JSON::FieldTable<V> table{
      Figure(L"Steps", &V::steps), Figure(L"Min", &V::minimum), Figure(L"Max", &V::maximum),
      Figure(L"Avg", &V::average), MaxTimePointField<V>(),
  };
  return table;
}

}  // namespace

void DurationStatData::ToJson(JSON::Value& out) const { DurationFields().Write(*this, out); }

bool DurationStatData::FromJson(const JSON::Value& in) { return DurationFields().Read(*this, in); }

std::wostream& DurationStatData::Print(std::wostream& out) const {
  if (steps == 0) return out << L"steps = " << 0;
  out << L"Steps = " << steps << L" max=" << maximum;
  PrintTimePoint(out, max_time_point);
  out << L" avg=" << average << L" min=" << minimum << L" ratio=" << std::fixed
      << std::setprecision(6) << ratio;
  return out;
}

void ValueStatData::ToJson(JSON::Value& out) const { ValueFields().Write(*this, out); }

bool ValueStatData::FromJson(const JSON::Value& in) {
  // The JSON carries no precision, so one left from earlier use of the object is cleared.
  print_precision = 0;
  return ValueFields().Read(*this, in);
}

std::wostream& ValueStatData::Print(std::wostream& out) const {
  if (steps == 0) return out << L": steps=" << 0;
  // The step count is an integer, so fixed notation and the precision shape only the doubles.
  out << L" steps=" << steps << std::fixed << std::setprecision(print_precision) << L" max="
      << maximum;
  PrintTimePoint(out, max_time_point);
  out << L" avg=" << average << L" min=" << minimum;
  return out;
}

}  // namespace metrics
