// Texts that name this computer and the account the process runs under; the ingest sends
// them to the servers at login. Each call asks the system afresh.
#pragma once

#include <string>

// The host name as the system reports it; empty when the system does not give one.
std::wstring GetHostDnsName();

// The process's account as domain, backslash, user name. A local account's domain is the
// computer itself, so the domain is the host name up to its first dot. Empty when the
// account or the host name cannot be read.
std::wstring GetSamUserName();

// GetSamUserName(), '@', GetHostDnsName().
std::wstring GetUserAtHost();
