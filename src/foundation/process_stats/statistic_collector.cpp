/*
 * Writes captions and values into a JSON tree addressed by slash-separated paths and raises a flag
 * that stays up until the reader clears it. The integer overload wraps its number and passes it
 * on, so both share the empty-path check.
 */
#include "foundation/process_stats/statistic_collector.h"

bool StatisticCollector::DeclareItem(std::wstring_view path, const std::optional<std::wstring>& caption) {
  if (path.empty()) return false;
  JSON::Value& item = tree_.ItemByPath(path, L'/');
  item.MakeObject();
  if (caption) item[L"name"].SetString(*caption);
  changed_ = true;
  return true;
}

bool StatisticCollector::SetValue(std::wstring_view path, const JSON::Value& value) {
  if (path.empty()) return false;
  tree_.ItemByPath(path, L'/')[L"val"] = value;
  changed_ = true;
  return true;
}

bool StatisticCollector::SetValue(std::wstring_view path, int64_t value) {
  JSON::Value number;
  number.SetInt64(value);
  return SetValue(path, number);
}

std::shared_ptr<StatisticCollector> MakeStatisticCollector() { return std::make_shared<StatisticCollector>(); }
