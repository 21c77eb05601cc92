#pragma once
// The TLS files of the whole links test program. The TLS library loads the trust file and the
// server role's certificate once per process, at its first session, so every TLS test of the
// program shares one CA: the server role presents a certificate for 127.0.0.1 from it, clients
// trust it, and fake server pairs issue their certificates from it.

#include <memory>

#include "support/temp_folder.h"
#include "test_pki.h"

namespace links_test {

class ProcessTls {
 public:
  // Made, and the TLS settings set, on first use; call it before the first TLS session.
  static ProcessTls& Get();

  const std::shared_ptr<fake_servers::TestPki>& Pki() const { return _pki; }

 private:
  ProcessTls();

  test_support::TempFolder _folder{"links-tls"};
  std::shared_ptr<fake_servers::TestPki> _pki;
};

}  // namespace links_test
