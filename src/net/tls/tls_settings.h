#pragma once
// The process-wide TLS settings of the control links: where the server role finds its certificate
// and key, which trust file a client checks servers against, and whether it checks them at all.
// Read from the environment on first use (TREVANNA_TLS_TRUST_FILE, TREVANNA_TLS_VERIFY_SERVER=0 to
// switch the check off). The first TLS session of the process loads the server role's files and
// the trust file, once; whether servers are checked is read at every session. So the files are set
// before the process's first session, as the program's start does, and a test of other files runs
// in a process of its own.

#include <string>

namespace Network {

struct TlsSettings {
  // Holds "server.pem" and "server.key"; default: certs/json under the application folder.
  std::wstring CertificateFolder;
  // The certificates a client trusts; default: "ca.pem" in the certificate folder.
  std::wstring TrustFile;
  // A client checks the server's chain against the trust file and its name or address.
  bool VerifyServer = true;

  // The settings in force (read from the environment on the first call).
  static TlsSettings Get();
  // Replaces them; empty paths take their defaults.
  static void Set(TlsSettings settings);
};

}  // namespace Network
