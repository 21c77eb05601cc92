#include "links/json_msg/log_masking.h"

#include <string>
#include <vector>

namespace Network {
namespace {

constexpr std::wstring_view kSipPasswordPrefix = L"sip-pwd-";

}  // namespace

bool IsPasswordKey(std::wstring_view key) noexcept {
  if (key == L"password" || key == L"Password" || key == L"NewPassword") return true;
  if (!key.starts_with(kSipPasswordPrefix) || key.size() == kSipPasswordPrefix.size()) return false;
  for (const wchar_t c : key.substr(kSipPasswordPrefix.size())) {
    if (c < L'0' || c > L'9') return false;
  }
  return true;
}

void MaskPasswords(JSON::Value& json) {
  if (json.GetType() == JSON::ValueType::Array) {
    for (size_t i = 0; i < json.ArraySize(); ++i) MaskPasswords(json[i]);
    return;
  }
  if (json.GetType() != JSON::ValueType::Object) return;
  std::vector<std::wstring> keys;
  json.ForEachMember([&keys](const std::wstring& key, const JSON::Value&) { keys.push_back(key); });
  for (const std::wstring& key : keys) {
    JSON::Value& member = *json.FindMember(key);
    if (IsPasswordKey(key)) {
      member = JSON::Value();
      member.SetString(L"*****");
    } else {
      MaskPasswords(member);
    }
  }
}

}  // namespace Network
