#pragma once
// Servers A and B of the redundant pair, played on loopback for tests and by hand: each listens
// on one address per link (A0, A1 ...) over TCP or TLS, speaks the control link's framing,
// records every frame and link event with its time, keeps its links alive with "idle" as a
// real server does, and does what the test asks: post messages on all its links with one
// msg_id, send binary frames, garbage, half or oversized frames, go silent, stop reading,
// reset its links, go down (refusing connections) and come back.
//
// One loop thread owns every socket; the public calls may come from any thread and are carried
// out by the loop in the order they were made.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "link_framing.h"
#include "message_templates.h"
#include "test_pki.h"

namespace fake_servers {

struct ServerOptions {
  std::vector<std::string> addresses;  // one per link: addresses[0] serves link 0, [1] link 1
  uint16_t port = 15352;               // every address of the server; 0: a free port, shared
  bool tls = true;
  CertKind cert = CertKind::Good;
  std::vector<CertKind> linkCerts{};   // per link, in place of `cert`; links beyond it use `cert`
  bool enabled = true;                 // a disabled server never listens
};

struct PairOptions {
  // The ingest's default connection info: A on 127.0.0.1, B on 127.0.0.3, port 15352, TLS.
  ServerOptions a{{"127.0.0.1"}};
  ServerOptions b{{"127.0.0.3"}};
  std::filesystem::path certFolder;    // where the CA and certificates go; empty: a temporary folder
  // A CA to issue the certificates from instead of a new one (a test program whose TLS library
  // trusts one CA for its whole run shares it between pairs).
  std::shared_ptr<TestPki> pki;
  std::filesystem::path appFolder;     // when set: the CA becomes its "certs/json/ca.pem"
  std::chrono::milliseconds idleInterval{1000};  // "idle" on a link that sent nothing this long; 0: never
  size_t maxTextBytes = 16u << 20;     // a longer received JSON text is recorded as bad
  RtpOffer rtp;                        // what "connect" and "setup" templates carry
  std::function<void(const std::string&)> lineSink;  // one line per received message and link event
};

// One recorded frame or link event.
struct LinkRecord {
  enum class Kind {
    Connected,   // a link came up (after the handshake for TLS)
    Json,        // a JSON frame
    Binary,      // a binary frame (payload in `payload`)
    BadJson,     // a text that does not parse, or is too long (`note` says why)
    Raw,         // bytes sent as they are (garbage, half frames)
    Closed,      // the link ended (`note` says how)
    TlsFailed,   // a handshake failed (`note` has OpenSSL's reason)
  };
  Kind kind = Kind::Json;
  bool received = true;                // false for what the server sent
  ServerId server = ServerId::A;
  int link = 0;                        // index of the address the link came in on
  uint64_t connection = 0;             // serial of the connection, unique in the pair
  std::chrono::steady_clock::time_point time;
  std::chrono::system_clock::time_point wallTime;
  nlohmann::json message;              // Json
  Bytes payload;                       // Json: attachment; Binary, Raw: the bytes
  std::string note;

  // "msg" of a Json record, else "".
  std::string Type() const;
};

const char* KindName(LinkRecord::Kind kind);
// The line printed for a record: local time, server and link, direction, type and JSON text.
std::string FormatRecordLine(const LinkRecord& record);

class FakeServerPair {
 public:
  explicit FakeServerPair(PairOptions options);
  ~FakeServerPair();  // Stop
  FakeServerPair(const FakeServerPair&) = delete;
  FakeServerPair& operator=(const FakeServerPair&) = delete;

  // Makes the certificates, listens on every address of the enabled servers and starts the
  // loop thread. Throws std::runtime_error naming the address that could not be bound.
  void Start();
  // Closes every socket and joins the loop thread; records stay readable.
  void Stop();

  // Called on the loop thread for every record (received frames and link events, not what the
  // server sends) after it is stored. Set before Start. Scripts and the RTP side hang here; the
  // handler may send (Post, SendBinary ...) but must not call Sync or Stop.
  void SetRecordHandler(std::function<void(const LinkRecord&)> handler);

  uint16_t Port(ServerId server) const;
  const std::vector<std::string>& Addresses(ServerId server) const;
  const RtpOffer& Offer() const { return _options.rtp; }
  // The CA the TLS servers' certificates chain to (empty before Start or without TLS).
  std::filesystem::path CaFile() const;

  // --- sending; each call goes to every open link of the server, or to one link (-1: all) ---
  // Posts a message, taking the server's next msg_id unless it names its own; one msg_id on
  // every link. Returns the msg_id.
  uint32_t Post(ServerId server, nlohmann::json message, int link = -1, Bytes attachment = {});
  // Posts the server's template of `type` (see MakeServerMessage).
  uint32_t PostTemplate(ServerId server, const std::string& type, int link = -1);
  void SendBinary(ServerId server, Bytes payload, int link = -1);
  // Bytes as they are: garbage, half frames, broken headers.
  void SendRaw(ServerId server, Bytes bytes, int link = -1, std::string note = "raw");
  // A JSON text of about `bytes` bytes (a padded "unknown" message).
  void SendOversized(ServerId server, size_t bytes, int link = -1);

  // --- behaviour ---
  void SetSilent(ServerId server, bool silent);    // no "idle" keep-alive while silent
  void SetReading(ServerId server, bool reading);  // stop reading: the peer's sends back up
  void ResetLinks(ServerId server);                // every link closed with a TCP reset
  void GoDown(ServerId server);                    // reset links, stop listening: connects are refused
  void ComeBack(ServerId server);                  // listen again on the same addresses and port

  // Waits until the loop has carried out every call made before.
  void Sync();

  // --- observation ---
  std::vector<LinkRecord> Records(ServerId server) const;
  size_t RecordCount(ServerId server) const;
  size_t OpenLinks(ServerId server) const;
  // The first received record at index `from` or later that `match` accepts, waiting up to
  // `timeout` for it.
  std::optional<LinkRecord> WaitFor(ServerId server, const std::function<bool(const LinkRecord&)>& match,
                                    std::chrono::milliseconds timeout, size_t from = 0) const;
  // The first received JSON message of `type` at index `from` or later.
  std::optional<LinkRecord> WaitForMessage(ServerId server, const std::string& type, std::chrono::milliseconds timeout,
                                           size_t from = 0) const;
  bool WaitForOpenLinks(ServerId server, size_t count, std::chrono::milliseconds timeout) const;

 private:
  struct Loop;
  void Submit(std::function<void(Loop&)> command);
  void Record(LinkRecord record);
  uint32_t TakeMsgId(ServerId server);  // the server's next msg_id, never 0

  PairOptions _options;
  std::shared_ptr<TestPki> _pki;
  std::filesystem::path _ownCertFolder;  // removed at destruction when it was made here
  std::unique_ptr<Loop> _loop;
  std::thread _thread;
  std::function<void(const LinkRecord&)> _handler;
  std::atomic<uint32_t> _nextMsgId[2] = {1, 1};
  uint16_t _ports[2] = {0, 0};

  mutable std::mutex _recordsMutex;
  mutable std::condition_variable _recordsChanged;
  std::vector<LinkRecord> _records[2];
  // Whether each record's line and handler are done: a wait looks no further than the first that
  // is not.
  std::vector<bool> _done[2];
  std::set<uint64_t> _openConnections[2];
};

}  // namespace fake_servers
