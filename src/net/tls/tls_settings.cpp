#include "net/tls/tls_settings.h"

#include <cstdlib>
#include <mutex>
#include <optional>

#include "foundation/environment/environment.h"
#include "foundation/environment/module_names.h"
#include "foundation/text/utf8.h"

namespace Network {
namespace {

std::mutex g_mutex;
std::optional<TlsSettings> g_settings;  // under g_mutex

// The environment's application folder, or the program's folder while there is no environment:
// reading a setting must not make the process environment, which would take over the process
// debug log from whoever installed it.
std::wstring AppFolder() {
  EnvironmentUser user;
  if (IEnvironment* environment = FindEnvironment(&user)) return environment->GetAppFolder();
  return GetProgramFolder();
}

TlsSettings WithDefaults(TlsSettings settings) {
  if (settings.CertificateFolder.empty()) settings.CertificateFolder = AppFolder() + L"/certs/json";
  if (settings.TrustFile.empty()) settings.TrustFile = settings.CertificateFolder + L"/ca.pem";
  return settings;
}

TlsSettings FromEnvironment() {
  TlsSettings settings;
  if (const char* trust = std::getenv("TREVANNA_TLS_TRUST_FILE"); trust != nullptr) {
    settings.TrustFile = Utf8ToWide(trust);
  }
  if (const char* verify = std::getenv("TREVANNA_TLS_VERIFY_SERVER"); verify != nullptr) {
    settings.VerifyServer = std::string(verify) != "0";
  }
  return WithDefaults(std::move(settings));
}

}  // namespace

TlsSettings TlsSettings::Get() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_settings) g_settings = FromEnvironment();
  return *g_settings;
}

void TlsSettings::Set(TlsSettings settings) {
  TlsSettings complete = WithDefaults(std::move(settings));
  std::lock_guard<std::mutex> lock(g_mutex);
  g_settings = std::move(complete);
}

}  // namespace Network
