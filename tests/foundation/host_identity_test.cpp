/*
 * Compares the reported host and account names with what the system calls return, first for the
 * real host and then for a dotted name set in a child process.
 */
#include "foundation/host/host_identity.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/text/utf8.h"

namespace {

std::wstring SystemHostName() {
  char buffer[HOST_NAME_MAX + 1] = {};
  // The size passed leaves out the last, zeroed byte, so the name stays terminated even when it
  // fills the rest.
  gethostname(buffer, HOST_NAME_MAX);
  return Utf8ToWide(buffer);
}

std::wstring SystemUserName() {
  const passwd* entry = getpwuid(geteuid());
  return entry != nullptr ? Utf8ToWide(entry->pw_name) : std::wstring();
}

TEST(HostIdentityTest, NamesTheHostAndTheAccount) {
  const std::wstring host = SystemHostName();
  ASSERT_FALSE(host.empty());
  EXPECT_EQ(GetHostDnsName(), host);
  // Without a dot, find gives npos and substr keeps the whole host name as the domain.
  EXPECT_EQ(GetSamUserName(), host.substr(0, host.find(L'.')) + L"\\" + SystemUserName());
  EXPECT_EQ(GetUserAtHost(), GetSamUserName() + L"@" + host);
}

// In a private host-name namespace, a dotted host name gives its first label as the domain.
TEST(HostIdentityTest, DomainIsTheFirstLabelOfTheHostName) {
  int result[2];
  ASSERT_EQ(pipe(result), 0);
  // The child takes the new name so that this process keeps its own. Its report comes back through
  // the pipe: empty for a match, SKIP, or the identity it got instead.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(result[0]);
    std::string report;
    if (unshare(CLONE_NEWUTS) != 0) {
      report = "SKIP";
    } else {
      const char name[] = "ingest-7.example.org";
      sethostname(name, sizeof(name) - 1);
      const std::wstring expected = L"ingest-7\\" + SystemUserName() + L"@ingest-7.example.org";
      if (GetHostDnsName() != L"ingest-7.example.org" || GetUserAtHost() != expected) {
        report = WideToUtf8(GetUserAtHost());
      }
    }
    ssize_t written = write(result[1], report.data(), report.size());
    // A mismatch still exits with 0; _exit avoids running the test program's exit handlers a
    // second time.
    _exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
  }
  // While this end stayed open, the read loop below would never see the end of the pipe.
  close(result[1]);
  std::string report;
  char chunk[256];
  for (ssize_t n; (n = read(result[0], chunk, sizeof(chunk))) > 0;) report.append(chunk, n);
  close(result[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  if (report == "SKIP") GTEST_SKIP() << "host-name namespaces are not permitted here";
  EXPECT_EQ(report, "") << "identity in the namespace";
}

}  // namespace
