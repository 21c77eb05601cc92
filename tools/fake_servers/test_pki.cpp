/*
 * Creates a test certificate authority in a folder and issues server certificates from it, sound
 * ones or ones with a chosen defect. The constructor makes the authority's key and self-signed
 * certificate and writes both out; IssueServer then makes a new key and certificate on each call,
 * and InstallTrustFile puts the authority's certificate under an application's folder.
 * Certificates are built in a fixed order: MakeCertificate fills in the fields, AddExtension adds
 * to them, and Sign comes last because the signature covers everything before it. OpenSSL failures
 * end up in Fail, which throws.
 */
#include "test_pki.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <stdexcept>

namespace fake_servers {

// Owners of OpenSSL objects; in the tool's namespace rather than an anonymous one, as
// TestPki::Keys holds two of them.
struct PkeyFree { void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); } };
struct X509Free { void operator()(X509* p) const { X509_free(p); } };
struct BioFree { void operator()(BIO* p) const { BIO_free(p); } };
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;
using BioPtr = std::unique_ptr<BIO, BioFree>;

namespace {

[[noreturn]] void Fail(const std::string& what) {
  char reason[256] = "no OpenSSL reason";
  // Takes the oldest queued error, usually the one nearest the cause. The queue is then emptied so
  // that leftovers are not blamed for a later failure.
  if (const unsigned long code = ERR_get_error()) ERR_error_string_n(code, reason, sizeof reason);
  ERR_clear_error();
  throw std::runtime_error("test PKI: " + what + ": " + reason);
}

PkeyPtr MakeKey() {
  PkeyPtr key(EVP_EC_gen("P-256"));
  if (!key) Fail("EC P-256 key generation");
  return key;
}

// `issuer` and `cert` are where values such as "hash" and "keyid" find their keys. A null `issuer`
// will do for values that spell out their whole content.
void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) Fail("extension " + value);
  const int added = X509_add_ext(cert, ext, -1);
  // X509_add_ext stores a copy, so the local extension is freed whether or not adding it worked.
  X509_EXTENSION_free(ext);
  if (!added) Fail("adding extension " + value);
}

// A certificate for `subject` with `key`, valid from `fromSeconds` to `toSeconds` around now;
// issued by `issuer`, or self-issued when `issuer` is null. The caller adds extensions and signs.
X509Ptr MakeCertificate(const std::string& subject, EVP_PKEY* key, long fromSeconds, long toSeconds, X509* issuer) {
  X509Ptr cert(X509_new());
  // Versions count from zero: 2 means X.509 v3, the version that allows extensions.
  if (!cert || !X509_set_version(cert.get(), 2)) Fail("certificate");
  unsigned char serial[8];
  if (RAND_bytes(serial, sizeof serial) != 1) Fail("serial number");
  // With the top bit set, DER would need a ninth, zero byte to keep the number positive; a first
  // byte of 0xFF becomes 0x7F.
  serial[0] &= 0x7F;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  if (!bn || !BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()))) Fail("serial number");
  BN_free(bn);
  if (!X509_gmtime_adj(X509_getm_notBefore(cert.get()), fromSeconds) ||
      !X509_gmtime_adj(X509_getm_notAfter(cert.get()), toSeconds)) {
    Fail("validity");
  }
  X509_NAME* name = X509_get_subject_name(cert.get());
  if (!X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("trevanna tests"), -1, -1, 0) ||
      !X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(subject.c_str()), -1, -1, 0)) {
    Fail("subject name");
  }
  // A self-issued certificate copies its own subject, so the subject must be complete by now.
  if (!X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name)) Fail("issuer name");
  if (!X509_set_pubkey(cert.get(), key)) Fail("public key");
  X509* signer = issuer ? issuer : cert.get();
  // The order matters: "hash" is computed from the public key set above, and the authority
  // identifier copies the signer's subject identifier, which for a self-issued certificate is the
  // one added here.
  AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  return cert;
}

void Sign(X509* cert, EVP_PKEY* key) {
  if (!X509_sign(cert, key, EVP_sha256())) Fail("signing");
}

std::string ToPem(X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || !PEM_write_bio_X509(bio.get(), cert)) Fail("writing certificate");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  // The bytes belong to the BIO, so they are copied out before it is freed.
  return std::string(data, static_cast<size_t>(size));
}

std::string ToPem(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || !PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr)) Fail("writing key");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(size));
}

void WriteFile(const std::filesystem::path& path, const std::string& text, bool secret) {
  // Removing the old file first means the new one does not inherit its permissions.
  std::filesystem::remove(path);
  std::ofstream out(path, std::ios::binary);
  if (secret) {
    // Done while the file is still empty, so the key text is not written under the default
    // permissions.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  out << text;
  // Also catches a failed open, as the stream stays in its failed state.
  if (!out.flush()) throw std::runtime_error("test PKI: cannot write " + path.string());
}

std::string SubjectAltNames(const std::vector<std::string>& addresses) {
  std::string names;
  for (const std::string& address : addresses) {
    unsigned char buffer[16];
    // Whatever parses as IPv4 or IPv6 becomes an IP entry and the rest DNS: {"::1", "localhost"}
    // gives "IP:::1,DNS:localhost".
    const bool ip = inet_pton(AF_INET, address.c_str(), buffer) == 1 || inet_pton(AF_INET6, address.c_str(), buffer) == 1;
    if (!names.empty()) names += ",";
    names += (ip ? "IP:" : "DNS:") + address;
  }
  return names;
}

constexpr long kDay = 24 * 3600;

}  // namespace

// The authority's pair, kept for the object's lifetime to sign later certificates. Server keys are
// not kept here.
struct TestPki::Keys {
  PkeyPtr caKey;
  X509Ptr caCert;
};

const char* CertKindName(CertKind kind) {
  switch (kind) {
    case CertKind::Good: return "good";
    case CertKind::Expired: return "expired";
    case CertKind::WrongAddress: return "wrong-address";
    case CertKind::Untrusted: return "untrusted";
    case CertKind::None: return "none";
  }
  return "?";
}

// Compares with CertKindName's own spellings, case included, so a new kind must be added to this
// list as well as to that switch. `kind` is left untouched when nothing matches.
bool CertKindFromName(const std::string& name, CertKind& kind) {
  for (CertKind k : {CertKind::Good, CertKind::Expired, CertKind::WrongAddress, CertKind::Untrusted, CertKind::None}) {
    if (name == CertKindName(k)) {
      kind = k;
      return true;
    }
  }
  return false;
}

// Makes a new authority every time, even in a folder used before. Certificates issued by an
// earlier instance do not chain to the new ca.pem, and trust files installed from it must be
// installed again.
TestPki::TestPki(const std::filesystem::path& folder) : _keys(std::make_unique<Keys>()), _folder(folder) {
  std::filesystem::create_directories(folder);
  _keys->caKey = MakeKey();
  _keys->caCert = MakeCertificate("trevanna test CA", _keys->caKey.get(), -kDay, 30 * kDay, nullptr);
  AddExtension(_keys->caCert.get(), _keys->caCert.get(), NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(_keys->caCert.get(), _keys->caCert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  Sign(_keys->caCert.get(), _keys->caKey.get());
  _caPem = ToPem(_keys->caCert.get());
  _caFile = folder / "ca.pem";
  WriteFile(_caFile, _caPem, false);
  WriteFile(folder / "ca.key", ToPem(_keys->caKey.get()), true);
}

// Defaulted here, where Keys is a complete type, as its unique_ptr needs in order to delete it.
TestPki::~TestPki() = default;

ServerCertFiles TestPki::IssueServer(const std::string& name, const std::vector<std::string>& addresses, CertKind kind) {
  if (kind == CertKind::None) throw std::invalid_argument("test PKI: no certificate to issue for kind none");
  PkeyPtr key = MakeKey();
  const bool expired = kind == CertKind::Expired;
  const bool selfSigned = kind == CertKind::Untrusted;
  // An expired certificate runs from ten days ago to one day ago; the others from yesterday to 30
  // days ahead. With no issuer passed, an untrusted one names itself as issuer.
  X509Ptr cert = MakeCertificate(name, key.get(), expired ? -10 * kDay : -kDay, expired ? -kDay : 30 * kDay,
                                 selfSigned ? nullptr : _keys->caCert.get());
  AddExtension(cert.get(), nullptr, NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(cert.get(), nullptr, NID_key_usage, "critical,digitalSignature");
  AddExtension(cert.get(), nullptr, NID_ext_key_usage, "serverAuth");
  const std::vector<std::string> named = kind == CertKind::WrongAddress ? std::vector<std::string>{"127.0.0.254"} : addresses;
  AddExtension(cert.get(), nullptr, NID_subject_alt_name, SubjectAltNames(named));
  // The key must match the issuer chosen above: an untrusted certificate is signed with its own
  // key and so has no chain to the authority.
  Sign(cert.get(), selfSigned ? key.get() : _keys->caKey.get());
  // The name forms the file names, so issuing again under the same name replaces the earlier pair.
  ServerCertFiles files{_folder / (name + ".pem"), _folder / (name + ".key")};
  WriteFile(files.certificate, ToPem(cert.get()), false);
  WriteFile(files.key, ToPem(key.get()), true);
  return files;
}

void TestPki::InstallTrustFile(const std::filesystem::path& appFolder) const {
  const std::filesystem::path folder = appFolder / "certs" / "json";
  std::filesystem::create_directories(folder);
  // Written from memory rather than copied from the authority's folder; the private key stays out
  // of the application's folder.
  WriteFile(folder / "ca.pem", _caPem, false);
}

}  // namespace fake_servers
