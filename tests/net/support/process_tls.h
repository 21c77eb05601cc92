#pragma once
// The TLS files of a whole test program. The TLS library loads the trust file and the server
// role's certificate once per process, at its first session, as the program does, so every TLS
// test of a program shares one CA: the server role presents a certificate for 127.0.0.1 from it,
// clients trust it, and test peers and fake server pairs issue their certificates from it. A test
// that needs other files runs in a process of its own and sets them before its first session.

#include <memory>

#include "net/tls/tls_settings.h"
#include "support/temp_folder.h"
#include "test_pki.h"

namespace net_test {

class ProcessTls {
 public:
  // Made, and the TLS settings set, on first use; call it before the first TLS session.
  static ProcessTls& Get();

  const std::shared_ptr<fake_servers::TestPki>& Pki() const { return _pki; }
  // The settings it set: the server role's folder, the CA as trust file, servers checked.
  const Network::TlsSettings& Settings() const { return _settings; }

 private:
  ProcessTls();

  test_support::TempFolder _folder{"process-tls"};
  std::shared_ptr<fake_servers::TestPki> _pki;
  Network::TlsSettings _settings;
};

}  // namespace net_test
