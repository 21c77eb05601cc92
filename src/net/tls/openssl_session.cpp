/*
 * Runs TLS sessions through OpenSSL over two memory buffers, never touching a socket itself. The
 * first session made in the process starts the library and builds one client and one server
 * context, which later sessions of each role share. CreateSSL must come first for a session: it
 * builds the SSL object and its buffers. After that, the peer's encrypted bytes go in through
 * WriteInput, Handshake, Read and Write work on them, and whatever they produce for the peer has
 * to be fetched with ReadOutput and sent. OpenSSL keeps its error queue per thread, so each of
 * these calls empties the queue first and classifies its result straight afterwards.
 */
#include "net/tls/openssl_session.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <mutex>

#include "foundation/debug_log/debug_log_interface.h"
#include "foundation/text/format.h"
#include "foundation/text/paths.h"
#include "foundation/text/utf8.h"
#include "net/loop/net_manager_impl_interface.h"
#include "net/socket/base_sock.h"
#include "net/tls/tls_settings.h"

namespace Network {
namespace {

// Anonymous and null suites are excluded by name, whatever the library's security level.
constexpr const char* kCipherList = "ALL:!LOW:!EXP:!MD5:!aNULL:!eNULL:@STRENGTH";

// What every session of the process shares; written by InitializeSSL under g_initMutex, read-only
// afterwards.
std::mutex g_initMutex;
// Set only when both contexts exist, so a call of InitializeSSL after a failed one does the work
// again.
bool g_initialized = false;
// Either context can be null after a failed start. When only the server context fails, for example
// for want of server.pem, client sessions still work, as CreateSSL looks only at the context of
// its own role.
SSL_CTX* g_clientContext = nullptr;
SSL_CTX* g_serverContext = nullptr;
// Why the client context trusts nothing, when the trust file could not be loaded.
std::wstring g_trustError;

void LogTo(const std::shared_ptr<IDebugLog>& log, int level, const std::wstring& text) {
  if (log) log->Write(text, level);
}

const wchar_t* RoleName(TlsSessionRole role) { return role == TlsSessionRole::Server ? L"server" : L"client"; }

// ERR_error_string_n cuts the text to the buffer and ends it with a zero; the resize then drops
// the unused tail, so the zeros do not get into the log line.
std::wstring OpenSslErrorText(unsigned long code, size_t size) {
  std::string buffer(size, '\0');
  ERR_error_string_n(code, buffer.data(), buffer.size());
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return Utf8ToWide(buffer);
}

// Runs at process exit. SSL_CTX_free ignores null, so a start that made one context or none needs
// no special case, and a session still alive holds its own reference to its context.
void CleanupSSL() {
  SSL_CTX_free(g_clientContext);
  SSL_CTX_free(g_serverContext);
  g_clientContext = nullptr;
  g_serverContext = nullptr;
}

// The application-data index under which an OpenSSL object finds its session; registered once.
int SslSocketExIndex() {
  // OpenSSL reserves index 0 for the plain application data, so this slot is a different one from
  // the slot 0 that NewSessionCallback reads. A failed registration gives -1, which the static
  // keeps: every later CreateSSL then fails on it.
  static const int index = SSL_get_ex_new_index(0, const_cast<char*>("SSL socket"), nullptr, nullptr, nullptr);
  return index;
}

// The library's start, run by the first session made in the process and never again.
void OpenSslLibraryGuard(const std::shared_ptr<IDebugLog>& debugLog) {
  // The initialization of a static local runs once even when threads race, and the others wait for
  // it, so no session constructor returns before the contexts are built or have failed. A failure
  // is logged and not retried here; it shows up again when CreateSSL finds its context null.
  static const bool started = [&debugLog] {
    ErrInfo result = OpenSSLSessionImpl::InitializeSSL(debugLog);
    if (result.IsOk()) {
      LogTo(debugLog, 4, L"OpenSSL successfully initialized");
    } else {
      LogTo(debugLog, 0, result.GetText());
      result.MarkHandled();
    }
    // Registered after the library's start, because exit handlers run in reverse order: the
    // contexts are freed before any cleanup which that start registered itself.
    std::atexit(CleanupSSL);
    return true;
  }();
  (void)started;
}

// The bit a certificate problem adds to a session's verify error bits.
uint32_t VerifyErrorBit(int error) {
  // Related problems share a bit, so the result tells the kind of problem and not the exact code.
  // A chain with an expired certificate (0x4) and a self-signed root (0x2) leaves 0x6 in the
  // session.
  switch (error) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
      return 0x1;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_CERT_UNTRUSTED:
      return 0x2;
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return 0x4;
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
      return 0x8;
    case X509_V_ERR_INVALID_PURPOSE:
    case X509_V_ERR_CERT_REJECTED:
    case 79:
      return 0x10;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_SUBJECT_ISSUER_MISMATCH:
    case X509_V_ERR_AKID_SKID_MISMATCH:
    case X509_V_ERR_AKID_ISSUER_SERIAL_MISMATCH:
    case X509_V_ERR_KEYUSAGE_NO_CERTSIGN:
      return 0x20;
    case X509_V_ERR_UNABLE_TO_GET_CRL:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CRL_SIGNATURE:
    case X509_V_ERR_CRL_SIGNATURE_FAILURE:
    case X509_V_ERR_CRL_NOT_YET_VALID:
    case X509_V_ERR_CRL_HAS_EXPIRED:
    case X509_V_ERR_ERROR_IN_CRL_LAST_UPDATE_FIELD:
    case X509_V_ERR_ERROR_IN_CRL_NEXT_UPDATE_FIELD:
      return 0x40;
    case X509_V_ERR_CERT_REVOKED:
      return 0x80;
    case X509_V_ERR_CERT_CHAIN_TOO_LONG:
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
      return 0x100;
    default:
      // A code not listed above still leaves a trace, in the top bit, which none of the cases
      // uses.
      return 0x80000000u;
  }
}

// OpenSSL calls this during the handshake for the certificates of the peer's chain, possibly
// several times. Problems are recorded in either mode, but only with peer verification on does
// OpenSSL's verdict stand; otherwise the return of 1 lets the handshake go on. Without a session
// behind the SSL object, the verdict is passed on unchanged.
int VerifyPeerCallback(int preverified, X509_STORE_CTX* store) {
  auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* session = ssl != nullptr ? static_cast<OpenSSLSessionImpl*>(SSL_get_ex_data(ssl, SslSocketExIndex())) : nullptr;
  if (session == nullptr) return preverified;
  if (const int error = X509_STORE_CTX_get_error(store); error != X509_V_OK) {
    session->AddVerifyErrorBits(VerifyErrorBit(error));
  }
  return session->GetVerifyPeer() ? preverified : 1;
}

// The return value decides who owns the session: 1 means that the cache has taken over the
// reference, 0 that OpenSSL keeps it and releases it. With TLS 1.3 the tickets arrive after the
// handshake, so this can also run inside Read.
int NewSessionCallback(SSL* ssl, SSL_SESSION* session) {
  auto* owner = static_cast<OpenSSLSessionImpl*>(SSL_get_ex_data(ssl, 0));
  return owner != nullptr ? owner->CacheSession(session) : 0;
}

// The in6_addr serves both tries, as its 16 bytes also hold the 4 of an IPv4 address; the parsed
// value itself is not used.
bool IsIpAddress(const std::string& host) {
  in6_addr address{};
  return inet_pton(AF_INET, host.c_str(), &address) == 1 || inet_pton(AF_INET6, host.c_str(), &address) == 1;
}

// Must follow the SSL call directly, on the same thread: SSL_get_error looks at that thread's
// error queue as well as at the result, so an old entry would turn a plain wait for input into
// Failed.
TlsIo Classify(SSL* ssl, int result) {
  switch (SSL_get_error(ssl, result)) {
    case SSL_ERROR_NONE:
      return TlsIo::Done;
    case SSL_ERROR_ZERO_RETURN:
      return TlsIo::PeerClosed;
    case SSL_ERROR_SSL:
    case SSL_ERROR_SYSCALL:
      return TlsIo::Failed;
    // Chiefly SSL_ERROR_WANT_READ: the input buffer ran dry in the middle of a record or a
    // handshake step. The caller repeats the call after the next WriteInput.
    default:
      return TlsIo::WantMore;
  }
}

}  // namespace

// The cache owns one reference for each entry and gives it back here.
SessionCache::~SessionCache() {
  for (auto& [peer, session] : _sessions) SSL_SESSION_free(session);
}

// Takes over the caller's reference. A peer has one entry, so a newer session replaces the older
// one, whose reference is released first; emplace leaves an existing entry alone, hence the
// explicit replacement.
void SessionCache::Store(const std::string& peer, ssl_session_st* session) {
  auto [place, added] = _sessions.emplace(peer, session);
  if (!added) {
    SSL_SESSION_free(place->second);
    place->second = session;
  }
}

OpenSSLSessionImpl::OpenSSLSessionImpl(BaseSock& owner, INetManagerImpl* loop, std::shared_ptr<IDebugLog> debugLog,
                                       bool logging)
    : _owner(owner), _debugLog(std::move(debugLog)), _loop(loop), _logging(logging) {
  OpenSslLibraryGuard(_debugLog);
}

OpenSSLSessionImpl::~OpenSSLSessionImpl() { Reset(); }

// SSL_free also frees the two buffers, which SSL_set_bio handed to the SSL object. They are
// therefore only forgotten here; freeing them too would be a double free. Calling this without an
// SSL object does no harm, as SSL_free ignores null.
void OpenSSLSessionImpl::Reset() {
  _state = TlsSessionState::None;
  SSL_free(_ssl);
  _ssl = nullptr;
  _input = nullptr;
  _output = nullptr;
}

void OpenSSLSessionImpl::AssignRole(TlsSessionRole role) {
  SetOptionB(0);
  SetRole(role);
}

// Has to come before CreateSSL, which reads the host for the certificate check and for the server
// name it sends. The peer text is the key under which CacheSession stores sessions.
void OpenSSLSessionImpl::SetPeer(const std::wstring& peer, const std::wstring& verifyHost) {
  _peer = WideToUtf8(peer);
  _verifyHost = WideToUtf8(verifyHost);
}

void OpenSSLSessionImpl::LogLine(int level, const std::wstring& text) const {
  if (_logging) LogTo(_debugLog, level, text);
}

// Fails only when the library does not start or a context can't be made; missing error strings, a
// poor random pool or an unreadable trust file are noted and the start goes on. The lock covers
// the whole run, so a second caller waits and then finds the work done.
ErrInfo OpenSSLSessionImpl::InitializeSSL(const std::shared_ptr<IDebugLog>& debugLog) {
  std::lock_guard<std::mutex> lock(g_initMutex);
  ErrInfo result = ERR_INFO("Network::OpenSSLSessionImpl::InitializeSSL");
  if (g_initialized) return result;
  if (OPENSSL_init_ssl(0, nullptr) != 1) return result.SetText(L"Can't initialize OpenSSL");
  LogTo(debugLog, 4, L"OPENSSL_init_ssl completed successfully");
  if (OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr) == 1) {
    LogTo(debugLog, 4, L"OpenSSL error strings loaded successfully");
  } else {
    LogTo(debugLog, 0, L"OpenSSL error strings loading failed");
  }
  // The BIO error strings come with the crypto strings in this library generation.
  LogTo(debugLog, 4, L"ERR_load_BIO_strings passed successfully");
  OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
  LogTo(debugLog, 4, L"OpenSSL_add_all_algorithms passed successfully");
  if (RAND_poll() == 1) {
    LogTo(debugLog, 4, L"OpenSSL random pool initialization passed successfully");
  } else {
    LogTo(debugLog, 0,
          L"OpenSSL random numbers pool initialization failed. The reason is there is not enough enthropy in the "
          L"system.");
  }

  const TlsSettings settings = TlsSettings::Get();
  // Null on the first run; after a failed run this releases the context that one left behind.
  SSL_CTX_free(g_clientContext);
  g_clientContext = CreateCTX(TlsSessionRole::Client, false, debugLog);
  if (g_clientContext == nullptr) return result.SetText(L"Can't create global client SSL context");
  LogTo(debugLog, 4, L"Global client SSL context created successfully");
  // Servers are checked against the trust file; without it every checked handshake fails.
  g_trustError.clear();
  const std::string trustFile = WideToUtf8(settings.TrustFile);
  // The trust file is read once, here, while CreateSSL asks for the VerifyServer setting anew for
  // each session. A load error is therefore kept as text and not returned: it stops only those
  // client sessions that verify their server.
  if (SSL_CTX_load_verify_locations(g_clientContext, trustFile.c_str(), nullptr) != 1) {
    g_trustError = L"TLS trust file \"" + settings.TrustFile + L"\" can't be loaded: " +
                   OpenSslErrorText(ERR_peek_last_error(), 256);
    ERR_clear_error();
  }

  SSL_CTX_free(g_serverContext);
  g_serverContext = CreateCTX(TlsSessionRole::Server, false, debugLog);
  if (g_serverContext == nullptr) return result.SetText(L"Can't create global server SSL context");
  LogTo(debugLog, 4, L"Global server SSL context created successfully");
  g_initialized = true;
  return result;
}

// Returns a context the caller owns, or null after logging the reason; each failure path frees
// what was made so far.
ssl_ctx_st* OpenSSLSessionImpl::CreateCTX(TlsSessionRole role, bool cacheSessions,
                                          const std::shared_ptr<IDebugLog>& debugLog) {
  const bool server = role == TlsSessionRole::Server;
  LogTo(debugLog, 4, L"OpenSSLSessionImpl::CreateCTX: Starting OpenSSLSessionImpl::CreateCTX");
  SSL_CTX* context = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
  LogTo(debugLog, 4, L"OpenSSLSessionImpl::CreateCTX: SSL_CTX_new passed");
  if (context == nullptr) {
    LogTo(debugLog, 0, std::wstring(L"OpenSSLSessionImpl::CreateCTX: Can't create SSL context for ") + RoleName(role));
    return nullptr;
  }
  LogTo(debugLog, 4, L"OpenSSLSessionImpl::CreateCTX: SSL_CTX_set_cipher_list loading");
  // This list governs TLS 1.2 and older. OpenSSL configures the TLS 1.3 suites separately, so they
  // stay at the library's defaults.
  if (SSL_CTX_set_cipher_list(context, kCipherList) != 1) {
    LogTo(debugLog, 0, std::wstring(L"Can't set SSL cipher list for ") + RoleName(role));
    SSL_CTX_free(context);
    LogTo(debugLog, 4, L"OpenSSLSessionImpl::CreateCTX: SSL_CTX_free passed successfully");
    return nullptr;
  }
  LogTo(debugLog, 4, L"OpenSSLSessionImpl::CreateCTX: SSL_CTX_set_cipher_list passed successfully");
  std::string certificateFile;
  std::string keyFile;
  // For a client both names stay empty, which LoadCertificates takes as nothing to load and
  // reports as success: a client context has no certificate of its own.
  if (server) {
    const std::wstring folder = TlsSettings::Get().CertificateFolder;
    certificateFile = WideToUtf8(JoinPath(folder, L"server.pem"));
    keyFile = WideToUtf8(JoinPath(folder, L"server.key"));
  }
  LogTo(debugLog, 4, L"OpenSSLSessionImpl::CreateCTX: loading certificates");
  ErrInfo loaded = LoadCertificates(context, certificateFile, keyFile);
  if (!loaded.IsOk()) {
    LogTo(debugLog, 0, loaded.GetText());
    loaded.MarkHandled();
    SSL_CTX_free(context);
    return nullptr;
  }
  LogTo(debugLog, 4, L"OpenSSLSessionImpl::CreateCTX: certificates are loaded successfully");
  // OpenSSL calls the new-session callback only when the cache mode covers the role, so the two
  // settings belong together.
  if (cacheSessions) {
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_CLIENT);
    SSL_CTX_sess_set_new_cb(context, NewSessionCallback);
  }
  SSL_CTX_set_options(context, SSL_OP_ALL | SSL_OP_NO_SSLv3);
  LogTo(debugLog, 4, L"OpenSSLSessionImpl::CreateCTX: certificates are loaded successfully");
  return context;
}

ErrInfo OpenSSLSessionImpl::LoadCertificates(ssl_ctx_st* context, const std::string& certificateFile,
                                             const std::string& keyFile) {
  ErrInfo result = ERR_INFO("Network::OpenSSLSessionImpl::LoadCertificates");
  if (certificateFile.empty() || keyFile.empty()) return result;
  // Empties the error queue along with setting the text, so that a file error does not surface in
  // a later, unrelated TLS call on this thread.
  const auto fail = [&result](const std::wstring& text) -> ErrInfo& {
    ERR_clear_error();
    return result.SetText(text);
  };
  // Reads only the first certificate of the PEM file; intermediate certificates placed after it
  // are not sent to clients.
  if (SSL_CTX_use_certificate_file(context, certificateFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    return fail(L"SSL_CTX_use_certificate_file failed to load " + Utf8ToWide(certificateFile));
  }
  if (SSL_CTX_use_PrivateKey_file(context, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    return fail(L"SSL_CTX_use_PrivateKey_file failed to load " + Utf8ToWide(keyFile));
  }
  if (SSL_CTX_check_private_key(context) != 1) {
    return fail(L"SSL_CTX_check_private_key failed. The public key doesn't match to certificate");
  }
  return result;
}

// Can be called again on the same object: the previous SSL object and its buffers go first. A
// failure after SSL_new leaves the new object in place, to be freed by the next call or by Reset.
ErrInfo OpenSSLSessionImpl::CreateSSL() {
  ErrInfo result = ERR_INFO("Network::OpenSSLSessionImpl::CreateSSL");
  const bool server = _role == TlsSessionRole::Server;
  SSL_CTX* context = server ? g_serverContext : g_clientContext;
  if (context == nullptr) {
    const std::wstring text = FormatWString(
        L"Predefined SSL context is empty for %ls TCP socket. Most likely valid certificates are not installed",
        RoleName(_role));
    LogLine(0, text);
    return result.SetText(text);
  }
  const bool verifyServer = !server && TlsSettings::Get().VerifyServer;
  // Without loaded trust anchors every checked handshake would end in a vague certificate error,
  // so the session stops here with the real cause.
  if (verifyServer && !g_trustError.empty()) {
    LogLine(0, g_trustError);
    return result.SetText(g_trustError);
  }
  ERR_clear_error();
  SSL_free(_ssl);
  _input = nullptr;
  _output = nullptr;
  _ssl = SSL_new(context);
  if (_ssl == nullptr) {
    LogOpenSslErrors(L"CreateSSL");
    return result.SetText(L"Can't create OpenSSL session");
  }
  const int index = SslSocketExIndex();
  if (index == -1) {
    const std::wstring text =
        L"Init socket fatal error: failed to get application data index for new SSL socket. Error: " +
        OpenSslErrorText(ERR_get_error(), 256);
    LogLine(0, text);
    return result.SetText(text);
  }
  // The slot through which VerifyPeerCallback finds this session. It holds a bare pointer, so the
  // session must not move or die before its SSL object does.
  SSL_set_ex_data(_ssl, index, this);

  _verifyPeer = verifyServer;
  int mode = SSL_VERIFY_NONE;
  if (server && _requirePeerCertificate) {
    mode = SSL_VERIFY_FAIL_IF_NO_PEER_CERT | (_verifyPeer ? SSL_VERIFY_PEER : 0);
  } else if (_verifyPeer) {
    mode = SSL_VERIFY_PEER;
  } else if (!server) {
    // Still asks for the chain, so that the callback records its problems; accepts it whatever.
    mode = SSL_VERIFY_PEER;
    const std::wstring line = FormatWString(
        L"%ls: TCP secure socket %d (%08X): server certificate verification is off; \"%ls\" is not checked",
        _loop->GetName().c_str(), _owner.GetHandle(), _owner.GetIdentity(), Utf8ToWide(_verifyHost).c_str());
    // Written directly and not through LogLine, so the line appears even for a session whose
    // logging is off.
    if (_debugLog) _debugLog->Write(line, 0);
  }
  SSL_set_verify(_ssl, mode, VerifyPeerCallback);
  if (verifyServer && !_verifyHost.empty()) {
    // An address is compared with the address entries of the certificate and a name with its host
    // names, so each needs its own call. A mismatch then fails the handshake like any other
    // certificate problem.
    const int named = IsIpAddress(_verifyHost)
                          ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(_ssl), _verifyHost.c_str())
                          : SSL_set1_host(_ssl, _verifyHost.c_str());
    if (named != 1) {
      ERR_clear_error();
      return result.SetText(L"TLS: can't check the server's certificate for \"" + Utf8ToWide(_verifyHost) + L"\"");
    }
  }
  // Tells the server which name is wanted, so that one serving several hosts can pick the right
  // certificate. It is sent whether or not verification is on, but not for addresses, which the
  // TLS extension does not allow.
  if (!server && !_verifyHost.empty() && !IsIpAddress(_verifyHost)) SSL_set_tlsext_host_name(_ssl, _verifyHost.c_str());
  if (server) {
    SSL_set_accept_state(_ssl);
  } else {
    SSL_set_connect_state(_ssl);
  }
  BIO* input = BIO_new(BIO_s_mem());
  if (input == nullptr) return result.SetText(L"Can't create BioIn buffer");
  BIO* output = BIO_new(BIO_s_mem());
  if (output == nullptr) {
    // Until SSL_set_bio runs, nothing else owns the input buffer, so it has to be freed by hand
    // here.
    BIO_free(input);
    return result.SetText(L"Can't create BioOut buffer");
  }
  SSL_set_bio(_ssl, input, output);
  _input = input;
  _output = output;
  // The slot that NewSessionCallback reads, separate from the one set above for certificate
  // checks.
  SSL_set_ex_data(_ssl, 0, this);
  // Partial writes let Write report success after a single record: of 20000 bytes it may accept
  // 16384, and the caller offers the other 3616 again. The second mode allows a repeated write to
  // come from another address, provided the bytes are the same.
  SSL_set_mode(_ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  return result;
}

// Goes as far as the input received so far allows. WantMore is the normal answer between round
// trips, and there may then be output to send before the peer can reply.
TlsIo OpenSSLSessionImpl::Handshake() {
  if (_ssl == nullptr) return TlsIo::Failed;
  ERR_clear_error();
  _lastResult = _role == TlsSessionRole::Server ? SSL_accept(_ssl) : SSL_connect(_ssl);
  return Classify(_ssl, _lastResult);
}

bool OpenSSLSessionImpl::IsHandshakeFinished() const { return _ssl != nullptr && SSL_is_init_finished(_ssl); }

// OpenSSL takes lengths as int, hence the cap; a caller goes by the returned count. Zero bytes
// also give -1, so an empty chunk can't be told from a failure.
int OpenSSLSessionImpl::WriteInput(const uint8_t* data, size_t size) {
  if (_input == nullptr) return -1;
  const int written = BIO_write(_input, data, static_cast<int>(std::min<size_t>(size, INT32_MAX)));
  return written > 0 ? written : -1;
}

TlsIo OpenSSLSessionImpl::Read(uint8_t* buffer, size_t capacity, size_t& received) {
  received = 0;
  if (_ssl == nullptr) return TlsIo::Failed;
  ERR_clear_error();
  _lastResult = SSL_read(_ssl, buffer, static_cast<int>(std::min<size_t>(capacity, INT32_MAX)));
  if (_lastResult > 0) received = static_cast<size_t>(_lastResult);
  return Classify(_ssl, _lastResult);
}

// WantMore means that nothing was accepted, and OpenSSL expects the same bytes again on the next
// call. With Done, accepted may be less than size.
TlsIo OpenSSLSessionImpl::Write(const uint8_t* data, size_t size, size_t& accepted) {
  accepted = 0;
  if (_ssl == nullptr) return TlsIo::Failed;
  ERR_clear_error();
  _lastResult = SSL_write(_ssl, data, static_cast<int>(std::min<size_t>(size, INT32_MAX)));
  if (_lastResult > 0) accepted = static_cast<size_t>(_lastResult);
  return Classify(_ssl, _lastResult);
}

// Puts the close alert into the output buffer, so the caller still has to fetch and send it.
// Results 0 (the peer has not answered yet) and 1 (both sides have closed) both count as success.
// Before the handshake is finished OpenSSL refuses a shutdown, so that is ruled out first.
bool OpenSSLSessionImpl::Shutdown() {
  if (_ssl == nullptr || !SSL_is_init_finished(_ssl)) return false;
  ERR_clear_error();
  const int result = SSL_shutdown(_ssl);
  if (result >= 0) return true;
  ERR_clear_error();
  return false;
}

size_t OpenSSLSessionImpl::ReadOutput(uint8_t* buffer, size_t capacity) {
  if (_output == nullptr) return 0;
  const int read = BIO_read(_output, buffer, static_cast<int>(std::min<size_t>(capacity, INT32_MAX)));
  return read > 0 ? static_cast<size_t>(read) : 0;
}

size_t OpenSSLSessionImpl::PendingOutput() const { return _output != nullptr ? BIO_ctrl_pending(_output) : 0; }

// Differs from PendingOutput being 0 when there is no buffer: nothing is pending then, but this
// returns false.
bool OpenSSLSessionImpl::IsOutputDrained() const { return _output != nullptr && BIO_ctrl_pending(_output) == 0; }

// Call it before anything else empties the thread's error queue, which it leaves empty itself.
// Empty text means that neither the certificate check nor the queue gave a reason.
std::wstring OpenSSLSessionImpl::TakeFailureReason() {
  std::wstring reason;
  if (_ssl != nullptr && _verifyPeer) {
    // Asked first because the queue would only say that verification failed, while this verdict
    // names the problem, such as an expired certificate.
    if (const long verdict = SSL_get_verify_result(_ssl); verdict != X509_V_OK) {
      reason = L"server certificate check failed: " + Utf8ToWide(X509_verify_cert_error_string(verdict));
    }
  }
  if (reason.empty()) {
    // Only peeks, so that LogOpenSslErrors below still finds this entry and logs the whole queue.
    if (const unsigned long code = ERR_peek_error(); code != 0) {
      const char* text = ERR_reason_error_string(code);
      reason = text != nullptr ? Utf8ToWide(text) : OpenSslErrorText(code, 256);
    }
  }
  LogOpenSslErrors(L"Handshake");
  // LogOpenSslErrors leaves the queue untouched when logging is off, so it is emptied here in any
  // case.
  ERR_clear_error();
  return reason;
}

// Marks the session as failed and returns the line even when logging is off, so the caller can
// pass it on. Without an SSL object there is nothing to ask, and the kind is given as
// SSL_ERROR_SSL.
std::wstring OpenSSLSessionImpl::Error(const std::wstring& text, int result) {
  _state = TlsSessionState::Failed;
  const int kind = _ssl != nullptr ? SSL_get_error(_ssl, result) : SSL_ERROR_SSL;
  std::wstring line = FormatWString(L"%ls: SSL Session %d (%08X): OpenSSL error %d [%ls]", _loop->GetName().c_str(),
                                    _owner.GetHandle(), _owner.GetIdentity(), kind, text.c_str());
  LogLine(0, line);
  return line;
}

void OpenSSLSessionImpl::LogOpenSslErrors(const std::wstring& label) {
  if (!_logging || !_debugLog) return;
  while (const unsigned long code = ERR_get_error()) _debugLog->Write(label + L": " + OpenSslErrorText(code, 200), 0);
}

int OpenSSLSessionImpl::CacheSession(ssl_session_st* session) {
  if (_sessionCache == nullptr) return 0;
  LogLine(2, L"Caching SSL session for " + Utf8ToWide(_peer));
  _sessionCache->Store(_peer, session);
  return 1;
}

}  // namespace Network
