/*
 * Reads the host name and the effective user's account name from the system and joins them into
 * wide texts, with empty text standing for a failed read.
 */
#include "foundation/host/host_identity.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

#include "foundation/text/utf8.h"

namespace {

std::string HostNameUtf8() {
  // The zeroed last byte is kept out of the call, so the text ends in a NUL even if the name was
  // cut.
  char buffer[HOST_NAME_MAX + 1] = {};
  if (gethostname(buffer, sizeof(buffer) - 1) != 0) return {};
  return buffer;
}

std::string UserNameUtf8() {
  const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 1024);
  passwd entry{};
  passwd* found = nullptr;
  for (;;) {
    const int rc = getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found);
    // The buffer doubles while the entry does not fit; from 1 MiB on, ERANGE counts as failure.
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr || found->pw_name == nullptr) return {};
    return found->pw_name;
  }
}

}  // namespace

std::wstring GetHostDnsName() { return Utf8ToWide(HostNameUtf8()); }

std::wstring GetSamUserName() {
  const std::string user = UserNameUtf8();
  std::string host = HostNameUtf8();
  if (user.empty() || host.empty()) return {};
  // Without a dot, find returns npos, which erase would answer with an exception; min turns it
  // into an erase of nothing.
  host.erase(std::min(host.find('.'), host.size()));
  return Utf8ToWide(host + '\\' + user);
}

std::wstring GetUserAtHost() { return GetSamUserName() + L'@' + GetHostDnsName(); }
