#pragma once
// The TLS engine of one TLS socket: one OpenSSL object over two memory buffers (what arrived from
// the peer goes into the input buffer, what the session writes for the peer is taken from the
// output buffer), with the socket as its owner. The same unit holds what every session of the
// process shares: the one-time start of the library, the client and server contexts, the server's
// certificate and key, the client's trust file, the verification callback and the reporting of
// library errors. It is the only source that calls OpenSSL.
//
// A session is used on its socket's service thread only, under the socket's mutex.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "foundation/errors/err_info.h"

class IDebugLog;
struct ssl_st;
struct bio_st;
struct ssl_ctx_st;
struct ssl_session_st;

namespace Network {

class BaseSock;
class INetManagerImpl;

enum class TlsSessionState : int32_t { None = 0, Handshaking = 2, Established = 3, Failed = 4 };
enum class TlsSessionRole : int32_t { Client = 1, Server = 2 };

// What one handshake step, read or write came to.
enum class TlsIo {
  Done,        // finished (handshake) or bytes moved (read, write)
  WantMore,    // needs more from the peer, or room for output
  PeerClosed,  // the peer's close_notify
  Failed,      // a fatal TLS or transport error: the session is unusable
};

// Client sessions kept for resumption, by peer text. No context of this system is made with
// caching, so it stays empty.
class SessionCache {
 public:
  SessionCache() = default;
  ~SessionCache();
  SessionCache(const SessionCache&) = delete;
  SessionCache& operator=(const SessionCache&) = delete;
  // Keeps `session` under `peer`, freeing the one it replaces.
  void Store(const std::string& peer, ssl_session_st* session);

 private:
  std::map<std::string, ssl_session_st*> _sessions;
};

class OpenSSLSessionImpl {
 public:
  OpenSSLSessionImpl(BaseSock& owner, INetManagerImpl* loop, std::shared_ptr<IDebugLog> debugLog, bool logging);
  virtual ~OpenSSLSessionImpl();
  OpenSSLSessionImpl(const OpenSSLSessionImpl&) = delete;
  OpenSSLSessionImpl& operator=(const OpenSSLSessionImpl&) = delete;

  // State None, the OpenSSL object and its buffers freed.
  virtual void Reset();
  virtual void SetOptionA(int32_t value) { _optionA = value; }
  virtual void SetOptionB(int32_t value) { _optionB = value; }
  virtual void SetRole(TlsSessionRole role) { _role = role; }
  virtual int32_t GetOptionB() const { return _optionB; }
  virtual TlsSessionRole GetRole() const { return _role; }
  // Read by any thread (the socket's state and send checks); set on the service thread.
  virtual TlsSessionState GetState() const { return _state.load(); }
  void SetState(TlsSessionState state) { _state.store(state); }
  // Option B back to 0, then the role.
  void AssignRole(TlsSessionRole role);

  // The session-cache key (the peer's address text) and, for a client, the host its certificate
  // must name: an IP address is matched against the certificate's IP entries, a name against its
  // DNS entries.
  void SetPeer(const std::wstring& peer, const std::wstring& verifyHost);

  // The library's one-time start: both global contexts, the server's certificate and key from the
  // settings' certificate folder, the client's trust file. Runs once per process.
  [[nodiscard]] static ErrInfo InitializeSSL(const std::shared_ptr<IDebugLog>& debugLog);
  // A context for the role; null on failure (logged).
  static ssl_ctx_st* CreateCTX(TlsSessionRole role, bool cacheSessions, const std::shared_ptr<IDebugLog>& debugLog);
  // Loads a PEM certificate and key into the context; empty paths load nothing.
  [[nodiscard]] static ErrInfo LoadCertificates(ssl_ctx_st* context, const std::string& certificateFile,
                                                const std::string& keyFile);

  // Makes the OpenSSL object for the role over two fresh memory buffers. A client with server
  // verification on checks the chain against the trust file and the peer's host.
  [[nodiscard]] ErrInfo CreateSSL();
  bool HasSSL() const { return _ssl != nullptr; }
  // One handshake step (connect or accept by role).
  TlsIo Handshake();
  bool IsHandshakeFinished() const;
  // Hands received bytes to the session; the count it took, or -1 when the buffer refused them.
  int WriteInput(const uint8_t* data, size_t size);
  // Decrypts into `buffer`; `received` is the count on Done.
  TlsIo Read(uint8_t* buffer, size_t capacity, size_t& received);
  // Encrypts from `data`; `accepted` is the count on Done (partial writes are on).
  TlsIo Write(const uint8_t* data, size_t size, size_t& accepted);
  // Writes the close_notify alert for the peer into the output (one shutdown step; the peer's
  // answer is not waited for); false when the session has no finished handshake or refuses.
  bool Shutdown();
  // The bytes the session wrote for the peer and nobody took yet.
  size_t PendingOutput() const;
  // Takes up to `capacity` bytes the session wrote for the peer; 0 when there are none.
  size_t ReadOutput(uint8_t* buffer, size_t capacity);
  // Everything the session wrote for the peer has been taken (the buffer is empty, not failed).
  bool IsOutputDrained() const;
  // Why the last handshake step failed, for the owner: the certificate check's verdict or the
  // library's first queued reason; empty when neither is known.
  std::wstring TakeFailureReason();
  // Certificate problems seen by the verification callback, as bits (see the table in the source).
  uint32_t GetVerifyErrorBits() const { return _verifyErrorBits; }

  // A failed session: state Failed and a level 0 line naming the library's error class for
  // `result` and `text`; returns the line, which the socket hands to its owner's OnClose.
  std::wstring Error(const std::wstring& text, int result);
  // Writes and clears the library's queued errors, each after `label`, when logging is on.
  void LogOpenSslErrors(const std::wstring& label);

  // The verification callback's view of a session.
  void AddVerifyErrorBits(uint32_t bits) { _verifyErrorBits |= bits; }
  bool GetVerifyPeer() const { return _verifyPeer; }
  // A new client session to cache (the new-session callback).
  int CacheSession(ssl_session_st* session);

 private:
  void LogLine(int level, const std::wstring& text) const;

  SessionCache* _sessionCache = nullptr;
  BaseSock& _owner;
  bool _verifyPeer = false;
  bool _requirePeerCertificate = false;
  uint32_t _verifyErrorBits = 0;
  std::shared_ptr<IDebugLog> _debugLog;
  INetManagerImpl* _loop;
  bool _logging;
  ssl_st* _ssl = nullptr;
  bio_st* _input = nullptr;
  bio_st* _output = nullptr;
  std::string _peer;
  std::string _verifyHost;
  std::atomic<TlsSessionState> _state{TlsSessionState::None};
  int32_t _optionB = 0;
  TlsSessionRole _role = TlsSessionRole::Client;
  int32_t _optionA = 0;
  int _lastResult = 0;  // the last handshake, read or write call's result, for Error
};

}  // namespace Network
