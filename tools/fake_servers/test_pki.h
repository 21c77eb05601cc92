#pragma once
// A throw-away certificate authority for TLS tests: an EC P-256 CA and server certificates it
// signs at run time (good, expired, for the wrong address, or from an unknown issuer), written
// as PEM files. No key ever leaves the temporary folder the test gives.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fake_servers {

// What a TLS server presents.
enum class CertKind {
  Good,          // signed by the CA, valid now, names the server's addresses
  Expired,       // signed by the CA, validity ended yesterday
  WrongAddress,  // signed by the CA, names 127.0.0.254 instead of the server's addresses
  Untrusted,     // self-signed, unknown to the client's trust file
  None,          // the server has no certificate: every handshake fails
};

const char* CertKindName(CertKind kind);
// "good", "expired", "wrong-address", "untrusted", "none"; false for anything else.
bool CertKindFromName(const std::string& name, CertKind& kind);

// PEM files of one server certificate and its key.
struct ServerCertFiles {
  std::filesystem::path certificate;
  std::filesystem::path key;
};

class TestPki {
 public:
  // Makes the CA's key and self-signed certificate in `folder` (created when missing):
  // "ca.pem" and "ca.key". Throws std::runtime_error with OpenSSL's reason on failure.
  explicit TestPki(const std::filesystem::path& folder);
  ~TestPki();
  TestPki(const TestPki&) = delete;
  TestPki& operator=(const TestPki&) = delete;

  const std::filesystem::path& CaFile() const { return _caFile; }
  const std::string& CaPem() const { return _caPem; }

  // Issues a certificate for `addresses` (IP addresses or host names, put in subjectAltName)
  // as `name`.pem / `name`.key in the folder. Not valid for CertKind::None.
  ServerCertFiles IssueServer(const std::string& name, const std::vector<std::string>& addresses, CertKind kind);

  // Copies the CA to where the ingest looks for its trust file: certs/json/ca.pem under the
  // application folder.
  void InstallTrustFile(const std::filesystem::path& appFolder) const;

 private:
  struct Keys;
  std::unique_ptr<Keys> _keys;
  std::filesystem::path _folder;
  std::filesystem::path _caFile;
  std::string _caPem;
};

}  // namespace fake_servers
