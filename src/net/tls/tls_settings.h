#pragma once
// The process-wide TLS settings of the control links: where the server role finds its certificate
// and key, which trust file a client checks servers against, and whether it checks them at all.
// Read from the environment on first use (TREVANNA_TLS_TRUST_FILE, TREVANNA_TLS_VERIFY_SERVER=0 to
// switch the check off); the first TLS session of the process takes them, so a change made later
// reaches only what the TLS library has not yet loaded. Tests set them before their first session.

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
