/*
 * Parses the JSON records of holds, program stops and late sends into spans of seconds. Each of
 * the three readers loads its file through ReadJson and hands the array to SpansOf, so a file that
 * cannot be opened, broken JSON or a malformed span ends in a std::runtime_error that names the
 * file. The span array is required for holds and stops, while a verdict may lack it.
 */
#include "drift/hold_records.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace drift_bench {

namespace stdfs = std::filesystem;

namespace {

nlohmann::json ReadJson(const stdfs::path& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  // With exceptions turned off, the parser answers bad JSON with a discarded value, which the next
  // line reports together with the file's name.
  const nlohmann::json value = nlohmann::json::parse(in, nullptr, false);
  if (value.is_discarded() || !value.is_object()) throw std::runtime_error(file.string() + " is not a JSON object");
  return value;
}

// The spans of an array of {"from_s": T, "to_s": T} objects.
std::vector<Span> SpansOf(const nlohmann::json& array, const stdfs::path& file) {
  std::vector<Span> spans;
  if (!array.is_array()) throw std::runtime_error(file.string() + ": no array of spans");
  for (const nlohmann::json& each : array) {
    if (!each.is_object() || !each.contains("from_s") || !each["from_s"].is_number() || !each.contains("to_s") ||
        !each["to_s"].is_number()) {
      throw std::runtime_error(file.string() + ": a span without from_s and to_s");
    }
    spans.push_back({each["from_s"].get<double>(), each["to_s"].get<double>()});
  }
  return spans;
}

}  // namespace

MachineHolds ReadMachineHolds(const stdfs::path& file) {
  const nlohmann::json watch = ReadJson(file);
  MachineHolds holds;
  // A missing "holds" becomes a null value, which SpansOf rejects; an empty array passes and means
  // no holds.
  holds.spans = SpansOf(watch.value("holds", nlohmann::json()), file);
  holds.realTime = watch.value("real_time", false);
  holds.thresholdMs = watch.value("threshold_ms", 0);
  return holds;
}

ProgramStops ReadProgramStops(const stdfs::path& file) {
  const nlohmann::json stopper = ReadJson(file);
  ProgramStops stops;
  stops.spans = SpansOf(stopper.value("stops", nlohmann::json()), file);
  stops.stopMs = stopper.value("stop_ms", 0);
  stops.everySeconds = stopper.value("every_s", 0);
  stops.realTime = stopper.value("real_time", false);
  return stops;
}

SendStalls ReadSendStalls(const stdfs::path& verdict) {
  const nlohmann::json value = ReadJson(verdict);
  SendStalls stalls;
  if (!value.contains("send_stalls")) return stalls;
  stalls.spans = SpansOf(value["send_stalls"], verdict);
  // The worst value starts at 0, and entries without a numeric worst_late_ms leave it alone: 12
  // and 30 give 30.
  for (const nlohmann::json& each : value["send_stalls"]) {
    if (each.contains("worst_late_ms") && each["worst_late_ms"].is_number()) {
      stalls.worstLateMs = std::max(stalls.worstLateMs, each["worst_late_ms"].get<double>());
    }
  }
  return stalls;
}

}  // namespace drift_bench
