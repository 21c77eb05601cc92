/*
 * Recognises password members by name alone, compared case-sensitively and without any state.
 */
#include "links/json_msg/log_masking.h"

namespace Network {
namespace {

constexpr std::wstring_view kSipPasswordPrefix = L"sip-pwd-";

}  // namespace

bool IsPasswordKey(std::wstring_view key) noexcept {
  if (key == L"password" || key == L"Password" || key == L"NewPassword") return true;
  // The bare prefix is refused here because the digit loop would accept an empty rest:
  // "sip-pwd-12" matches, "sip-pwd-" and "sip-pwd-1a" do not.
  if (!key.starts_with(kSipPasswordPrefix) || key.size() == kSipPasswordPrefix.size()) return false;
  for (const wchar_t c : key.substr(kSipPasswordPrefix.size())) {
    if (c < L'0' || c > L'9') return false;
  }
  return true;
}

}  // namespace Network
