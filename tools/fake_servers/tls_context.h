#pragma once
// OpenSSL contexts of the test peers: a server context presenting one certificate (or none),
// and a client context that verifies the server against a CA file and its address.

#include <filesystem>
#include <memory>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;

namespace fake_servers {

struct SslCtxFree { void operator()(SSL_CTX* ctx) const; };
using SslCtxPtr = std::unique_ptr<SSL_CTX, SslCtxFree>;

// A server context with the certificate and key; empty paths give a context without any
// certificate, whose handshakes all fail. Throws std::runtime_error with OpenSSL's reason.
SslCtxPtr MakeServerContext(const std::filesystem::path& certificate, const std::filesystem::path& key);

// A client context that trusts `caFile` only; empty `caFile` verifies nothing.
SslCtxPtr MakeClientContext(const std::filesystem::path& caFile);

// The first error of OpenSSL's queue (or `fallback`), clearing the queue.
std::string TakeSslError(const std::string& fallback);

}  // namespace fake_servers
