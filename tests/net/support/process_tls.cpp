/*
 * Builds the TLS files of a test process: a CA and a server certificate, copied with its key into
 * a separate folder. That folder and the CA file then go into the global TLS settings.
 */
#include "support/process_tls.h"

#include <filesystem>

namespace net_test {

ProcessTls& ProcessTls::Get() {
  static ProcessTls tls;
  return tls;
}

// _folder is declared before _pki, so the folder's path is ready when the CA is made.
ProcessTls::ProcessTls() : _pki(std::make_shared<fake_servers::TestPki>(_folder.Path() / "pki")) {
  const fake_servers::ServerCertFiles files = _pki->IssueServer("server", {"127.0.0.1"}, fake_servers::CertKind::Good);
  const std::filesystem::path certs = _folder.Path() / "certs";
  std::filesystem::create_directories(certs);
  std::filesystem::copy_file(files.certificate, certs / "server.pem");
  std::filesystem::copy_file(files.key, certs / "server.key");
  _settings.CertificateFolder = certs.wstring();
  _settings.TrustFile = _pki->CaFile().wstring();
  Network::TlsSettings::Set(_settings);
}

}  // namespace net_test
