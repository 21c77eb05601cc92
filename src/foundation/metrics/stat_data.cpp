/*
 * Converts the two kinds of statistics record to and from JSON objects and prints them as one line
 * of text. Writing and reading use the same member names, so a renamed member must change on both
 * sides.
 */
#include "foundation/metrics/stat_data.h"

#include <iomanip>
#include <ostream>

#include "foundation/json/json_value.h"
#include "foundation/metrics/json_members.h"
#include "foundation/time/local_time.h"

namespace metrics {

namespace {

// " at HH:MM:SS" of a wall-clock instant; nothing within the first second after 1970.
void PrintTimePoint(std::wostream& out, int64_t ticks) {
  WriteTmWithMilliseconds(TicksToLocalTm(ticks, L" at %T"), out);
}

}  // namespace

void DurationStatData::ToJson(JSON::Value& out) const {
  out.MakeObject();
  out[L"Steps"].SetUInt64(steps);
  out[L"Min"].SetInt64(minimum);
  out[L"Max"].SetInt64(maximum);
  out[L"Avg"].SetInt64(average);
  out[L"Ratio"].SetDouble(ratio);
  // Ticks of 100 ns become microseconds, dropping the last digit: 12345 ticks are written as 1234.
  out[L"MaxTimePoint"].SetInt64(max_time_point / 10);
}

bool DurationStatData::FromJson(const JSON::Value& in) {
  steps = in.GetUInt64Or(L"Steps", 0);
  minimum = in.GetInt64Or(L"Min", 0);
  maximum = in.GetInt64Or(L"Max", 0);
  average = in.GetInt64Or(L"Avg", 0);
  ratio = in.GetDoubleOr(L"Ratio", 0.0);
  // Only the time point decides the result; a missing number above falls back to 0 without failing
  // the read.
  return ReadTimePoint(in, max_time_point);
}

std::wostream& DurationStatData::Print(std::wostream& out) const {
  // Without steps the other figures have no meaning, so none of them is printed.
  if (steps == 0) return out << L"steps = " << 0;
  out << L"Steps = " << steps << L" max=" << maximum;
  PrintTimePoint(out, max_time_point);
  out << L" avg=" << average << L" min=" << minimum << L" ratio=" << std::fixed
      << std::setprecision(6) << ratio;
  return out;
}

void ValueStatData::ToJson(JSON::Value& out) const {
  out.MakeObject();
  out[L"Steps"].SetUInt64(steps);
  out[L"Min"].SetDouble(minimum);
  out[L"Max"].SetDouble(maximum);
  out[L"Avg"].SetDouble(average);
  out[L"MaxTimePoint"].SetInt64(max_time_point / 10);
}

bool ValueStatData::FromJson(const JSON::Value& in) {
  steps = in.GetUInt64Or(L"Steps", 0);
  minimum = in.GetDoubleOr(L"Min", 0.0);
  maximum = in.GetDoubleOr(L"Max", 0.0);
  average = in.GetDoubleOr(L"Avg", 0.0);
  // The precision is not part of the JSON, so a record read back prints its figures without
  // decimals.
  print_precision = 0;
  return ReadTimePoint(in, max_time_point);
}

std::wostream& ValueStatData::Print(std::wostream& out) const {
  if (steps == 0) return out << L": steps=" << 0;
  // The precision counts digits after the point: with 2, a maximum of 1.5 prints as 1.50.
  out << L" steps=" << steps << std::fixed << std::setprecision(print_precision) << L" max="
      << maximum;
  PrintTimePoint(out, max_time_point);
  out << L" avg=" << average << L" min=" << minimum;
  return out;
}

}  // namespace metrics
