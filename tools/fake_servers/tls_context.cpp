/*
 * Builds the OpenSSL contexts that the test peers make their connections from. Both builders hold
 * the new context in an SslCtxPtr, so a throw halfway still frees it, and both turn a failed
 * OpenSSL call into a std::runtime_error whose text comes from TakeSslError.
 */
#include "tls_context.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <stdexcept>

namespace fake_servers {

void SslCtxFree::operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }

std::string TakeSslError(const std::string& fallback) {
  const unsigned long code = ERR_get_error();
  // OpenSSL's error queue is per thread and outlives the failed call; entries left here would be
  // reported as the reason of a later failure.
  ERR_clear_error();
  if (code == 0) return fallback;
  char reason[256];
  ERR_error_string_n(code, reason, sizeof reason);
  return reason;
}

SslCtxPtr MakeServerContext(const std::filesystem::path& certificate, const std::filesystem::path& key) {
  SslCtxPtr ctx(SSL_CTX_new(TLS_server_method()));
  if (!ctx) throw std::runtime_error("TLS server context: " + TakeSslError("cannot create"));
  // A write may finish only part of the data, and a retry may pass the same bytes from another
  // address.
  SSL_CTX_set_mode(ctx.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  if (!certificate.empty()) {
    if (SSL_CTX_use_certificate_chain_file(ctx.get(), certificate.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx.get(), key.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(ctx.get()) != 1) {
      throw std::runtime_error("TLS server context: " + TakeSslError("certificate or key refused"));
    }
  }
  return ctx;
}

SslCtxPtr MakeClientContext(const std::filesystem::path& caFile) {
  SslCtxPtr ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx) throw std::runtime_error("TLS client context: " + TakeSslError("cannot create"));
  SSL_CTX_set_mode(ctx.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  if (!caFile.empty()) {
    if (SSL_CTX_load_verify_locations(ctx.get(), caFile.c_str(), nullptr) != 1) {
      throw std::runtime_error("TLS client context: " + TakeSslError("cannot load " + caFile.string()));
    }
    // Checks the chain and its dates during the handshake; the name or address expected is not set
    // on the context.
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  } else {
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);
  }
  return ctx;
}

}  // namespace fake_servers
