/*
 * Plays two TCP or TLS servers on a single poll loop and logs what happens on their links. Public
 * calls turn into closures that Submit queues and wakes the loop for; Run carries them out, sends
 * due keep-alives, polls the sockets and lets each ready link produce an outcome. Outcomes become
 * records through Report and Record, which prints a line, calls the handler and then wakes waiting
 * threads. Two locks divide the shared state: one guards the command queue, the other the records
 * and open connections. Start must come before sending calls, since Submit drops commands while no
 * loop exists.
 */
#include "fake_server_pair.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <future>
#include <random>
#include <stdexcept>

#include "server_link.h"
#include "tls_context.h"

namespace fake_servers {

// The kind is tested first because other records leave `message` unset. A JSON frame whose "msg"
// is absent or not a string gives "", the same as a non-JSON record, so callers can compare the
// result without further checks.
std::string LinkRecord::Type() const {
  if (kind != Kind::Json || !message.is_object()) return "";
  const auto it = message.find("msg");
  return it != message.end() && it->is_string() ? it->get<std::string>() : "";
}

// The switch has no default, so a compiler that checks enum switches can point out a Kind added
// later without a name here.
const char* KindName(LinkRecord::Kind kind) {
  switch (kind) {
    case LinkRecord::Kind::Connected: return "connected";
    case LinkRecord::Kind::Json: return "json";
    case LinkRecord::Kind::Binary: return "binary";
    case LinkRecord::Kind::BadJson: return "bad-json";
    case LinkRecord::Kind::Raw: return "raw";
    case LinkRecord::Kind::Closed: return "closed";
    case LinkRecord::Kind::TlsFailed: return "tls-failed";
  }
  return "?";
}

// Link events carry no arrow, only frames and raw bytes do. A received JSON message with 12
// attachment bytes on link 1 of A reads like: 12:03:04.057 A1 <== status {"msg":"status"} +12
// attachment bytes.
std::string FormatRecordLine(const LinkRecord& record) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(record.wallTime);
  // The whole time since the epoch is counted in milliseconds and the remainder kept: 5123 ms
  // gives 123, printed as ".123" after the seconds.
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(record.wallTime.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(millis));
  std::string line = std::string(stamp) + " " + Letter(record.server) + std::to_string(record.link) + " ";
  const std::string arrow = record.received ? "<== " : "==> ";
  switch (record.kind) {
    case LinkRecord::Kind::Json:
      line += arrow + record.Type() + " " + record.message.dump();
      if (!record.payload.empty()) line += " +" + std::to_string(record.payload.size()) + " attachment bytes";
      break;
    case LinkRecord::Kind::Binary:
      line += arrow + std::string("binary frame, ") + std::to_string(record.payload.size()) + " bytes";
      break;
    case LinkRecord::Kind::Raw:
      line += arrow + record.note + ", " + std::to_string(record.payload.size()) + " bytes";
      break;
    case LinkRecord::Kind::BadJson:
      line += arrow + "bad frame: " + record.note;
      break;
    default:
      line += KindName(record.kind);
      if (!record.note.empty()) line += ": " + record.note;
      break;
  }
  return line;
}

namespace {

// Takes dotted IPv4 text only; inet_pton resolves no names, so "localhost" throws. Port and
// address are stored in network byte order, as bind expects.
sockaddr_in ParseAddress(const std::string& address, uint16_t port) {
  sockaddr_in socketAddress{};
  socketAddress.sin_family = AF_INET;
  socketAddress.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &socketAddress.sin_addr) != 1) {
    throw std::runtime_error("fake server: not an IPv4 address: " + address);
  }
  return socketAddress;
}

std::string PeerText(const sockaddr_in& peer) {
  char text[INET_ADDRSTRLEN] = "?";
  inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(peer.sin_port));
}

}  // namespace

// State of the loop thread. Start fills `servers` before the thread exists and Stop destroys the
// Loop after joining it, so in between only that thread touches the servers and needs no lock for
// them. Other threads reach in through just two members: `commands`, under commandsMutex, and
// wakeFd.
struct FakeServerPair::Loop {
  struct Listener {
    int fd = -1;
    int link = 0;
  };
  struct Server {
    ServerId id = ServerId::A;
    ServerOptions options;
    std::vector<SslCtxPtr> tls;  // per link; none for a plain server
    std::vector<Listener> listeners;
    std::vector<std::unique_ptr<ServerLink>> links;
    bool silent = false;
    bool reading = true;
  };

  explicit Loop(FakeServerPair& pair) : owner(pair) {
    wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) throw std::runtime_error(std::string("fake server: eventfd: ") + std::strerror(errno));
  }
  // Runs after the thread has been joined, or when Start throws before creating it. Links dropped
  // here leave no Closed record, which is why Stop empties the open connection sets itself.
  ~Loop() {
    for (Server& server : servers) {
      StopListening(server);
      server.links.clear();
    }
    close(wakeFd);
  }

  // Binds every address of the server to its port (a free one first when the port is 0).
  void Listen(Server& server, uint16_t& port) {
    for (size_t i = 0; i < server.options.addresses.size(); ++i) {
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (fd < 0) throw std::runtime_error(std::string("fake server: socket: ") + std::strerror(errno));
      const int on = 1;
      // Lets ComeBack bind the same port again while connections from before still linger in the
      // kernel.
      setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
      sockaddr_in address = ParseAddress(server.options.addresses[i], port);
      if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0) {
        // The reason is saved before close, which may overwrite errno.
        const std::string reason = std::strerror(errno);
        close(fd);
        throw std::runtime_error("fake server " + std::string(Letter(server.id)) + ": cannot listen on " +
                                 server.options.addresses[i] + ":" + std::to_string(port) + ": " + reason);
      }
      if (port == 0) {
        socklen_t size = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(address.sin_port);
      }
      // The address index becomes the link number. Accept uses it to pick the TLS context, so
      // addresses and contexts must stay in the same order.
      server.listeners.push_back({fd, static_cast<int>(i)});
    }
  }

  // Clearing the list matters as much as closing the sockets: ComeBack takes an empty list as the
  // sign that the server is not listening.
  void StopListening(Server& server) {
    for (const Listener& listener : server.listeners) close(listener.fd);
    server.listeners.clear();
  }

  // The eventfd keeps its count until it is read, so a wake that arrives before poll begins makes
  // that poll return at once. Several wakes add up and are consumed by one read.
  void Wake() const {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wakeFd, &one, sizeof one);
  }

  // Takes connections until accept4 fails, which needs the listener to be non-blocking; otherwise
  // the loop thread would hang here once the queue was empty.
  void Accept(Server& server, const Listener& listener) {
    for (;;) {
      sockaddr_in peer{};
      socklen_t size = sizeof peer;
      const int fd = accept4(listener.fd, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;  // EAGAIN, or a peer gone before it was taken
      auto link = std::make_unique<ServerLink>(fd, server.tls.empty() ? nullptr : server.tls[listener.link].get(), listener.link, nextSerial++, PeerText(peer),
                                               owner._options.maxTextBytes);
      // A link may already have something to report from Begin, so that is recorded before the
      // link joins the list. Should it be closed by then, Run removes it at the end of the pass.
      ServerLink::Outcome outcome;
      link->Begin(outcome);
      Report(server, *link, std::move(outcome));
      server.links.push_back(std::move(link));
    }
  }

  LinkRecord MakeRecord(const Server& server, const ServerLink& link, LinkRecord::Kind kind, bool received) const {
    LinkRecord record;
    record.kind = kind;
    record.received = received;
    record.server = server.id;
    record.link = link.Link();
    record.connection = link.Serial();
    record.time = std::chrono::steady_clock::now();
    record.wallTime = std::chrono::system_clock::now();
    return record;
  }

  // Turns what a link produced into records.
  void Report(const Server& server, const ServerLink& link, ServerLink::Outcome outcome) {
    if (outcome.connected) {
      LinkRecord record = MakeRecord(server, link, LinkRecord::Kind::Connected, true);
      record.note = std::string(link.Secure() ? "TLS" : "TCP") + " from " + link.Peer();
      owner.Record(std::move(record));
    }
    for (DecodedFrame& frame : outcome.frames) {
      LinkRecord record = MakeRecord(server, link, LinkRecord::Kind::Json, true);
      if (frame.kind == DecodedFrame::Kind::Binary) {
        record.kind = LinkRecord::Kind::Binary;
      } else if (frame.kind == DecodedFrame::Kind::BadJson) {
        record.kind = LinkRecord::Kind::BadJson;
        // Only the first 80 bytes of the text are quoted, so an overlong message does not fill the
        // log.
        record.note = frame.error + ": " + frame.text.substr(0, 80);
      }
      record.message = std::move(frame.message);
      record.payload = std::move(frame.attachment);
      owner.Record(std::move(record));
    }
    if (outcome.closed) {
      LinkRecord record = MakeRecord(server, link, outcome.tlsFailed ? LinkRecord::Kind::TlsFailed : LinkRecord::Kind::Closed, true);
      record.note = outcome.note;
      owner.Record(std::move(record));
    }
  }

  // Each matching link gets its own copy of the record: one message sent over two open links
  // leaves two records with the same content but different link and connection. Links that are not
  // open are skipped and nothing is held back for them.
  void Send(Server& server, int link, const Bytes& bytes, LinkRecord record) {
    for (auto& each : server.links) {
      if (!each->Open() || (link >= 0 && each->Link() != link)) continue;
      ServerLink::Outcome outcome;
      each->Queue(bytes, outcome);
      LinkRecord copy = record;
      copy.server = server.id;
      copy.link = each->Link();
      copy.connection = each->Serial();
      copy.time = std::chrono::steady_clock::now();
      copy.wallTime = std::chrono::system_clock::now();
      // The sent record goes in before the outcome, so if queueing closed the link, the log shows
      // the send first and the Closed record after it.
      owner.Record(std::move(copy));
      Report(server, *each, std::move(outcome));
    }
    // Closed links are removed only after the loop, since erasing inside it would invalidate the
    // iteration.
    DropClosed(server);
  }

  void ResetLinks(Server& server) {
    for (auto& link : server.links) {
      // A link that already closed has had its end reported; skipping it avoids a second Closed
      // record.
      if (link->Closed()) continue;
      // Recorded before the reset goes out, so a client that sees the reset finds the link counted closed.
      LinkRecord record = MakeRecord(server, *link, LinkRecord::Kind::Closed, false);
      record.note = "reset by the server";
      owner.Record(std::move(record));
      link->Reset();
    }
    server.links.clear();
  }

  void DropClosed(Server& server) {
    std::erase_if(server.links, [](const std::unique_ptr<ServerLink>& link) { return link->Closed(); });
  }

  // "idle" on every open link that sent nothing for the interval; one msg_id per server and tick.
  std::chrono::steady_clock::time_point KeepAlive() {
    const auto interval = owner._options.idleInterval;
    const auto now = std::chrono::steady_clock::now();
    auto next = std::chrono::steady_clock::time_point::max();
    if (interval.count() <= 0) return next;
    for (Server& server : servers) {
      if (server.silent) continue;
      Bytes frame;
      for (auto& link : server.links) {
        if (!link->Open()) continue;
        if (link->LastSend() + interval <= now) {
          // The frame is built for the first link that is due and reused for the others, so a tick
          // with nothing to send uses up no msg_id.
          if (frame.empty()) frame = EncodeJsonFrame({{"msg", "idle"}, {"msg_id", owner.TakeMsgId(server.id)}});
          ServerLink::Outcome outcome;
          link->Queue(frame, outcome);
          Report(server, *link, std::move(outcome));
        }
        next = std::min(next, link->LastSend() + interval);
      }
      DropClosed(server);
    }
    return next;
  }

  // Each pass runs the queued commands, sends keep-alives, polls, handles ready sockets and drops
  // closed links. Commands may add or remove listeners and links, so the poll list is rebuilt from
  // scratch every time.
  void Run() {
    std::vector<pollfd> fds;
    struct Slot {
      Server* server;
      const Listener* listener;
      ServerLink* link;
    };
    std::vector<Slot> slots;
    while (true) {
      std::vector<std::function<void(Loop&)>> pending;
      {
        std::lock_guard lock(commandsMutex);
        // Swapping the queue out frees the mutex before the commands run. A command can trigger
        // the record handler, whose Post locks the same mutex; that new command then waits for the
        // next pass.
        pending.swap(commands);
      }
      for (auto& command : pending) command(*this);
      // Tested after the whole batch, so commands queued before Stop are still carried out.
      if (stopping) return;

      const auto next = KeepAlive();
      int timeout = -1;
      if (next != std::chrono::steady_clock::time_point::max()) {
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - std::chrono::steady_clock::now()).count();
        // The cast drops fractions, so 1 ms is added: 999.6 ms becomes 999, then 1000, and poll
        // does not return just short of the deadline and spin. An overdue deadline gives 0, and a
        // far one is capped at a minute, after which it is worked out again.
        timeout = static_cast<int>(std::clamp<long long>(wait + 1, 0, 60000));
      }

      // `fds` and `slots` run in parallel, with entry i of one describing entry i of the other.
      // Entry 0 is the wake descriptor and has no slot of its own, so dispatch starts at 1.
      fds.assign(1, pollfd{wakeFd, POLLIN, 0});
      slots.assign(1, Slot{nullptr, nullptr, nullptr});
      for (Server& server : servers) {
        for (const Listener& listener : server.listeners) {
          fds.push_back({listener.fd, POLLIN, 0});
          slots.push_back({&server, &listener, nullptr});
        }
        for (auto& link : server.links) {
          fds.push_back({link->Fd(), link->PollEvents(server.reading), 0});
          slots.push_back({&server, nullptr, link.get()});
        }
      }
      // An interrupted poll is no error: no socket is marked ready, so the pass handles nothing
      // and starts over.
      if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
        throw std::runtime_error(std::string("fake server: poll: ") + std::strerror(errno));
      }
      if (fds[0].revents & POLLIN) {
        uint64_t count;
        [[maybe_unused]] const ssize_t got = read(wakeFd, &count, sizeof count);
      }
      // The slots hold raw pointers, so no listener or link may be removed during this loop.
      // Accept only appends to `links`, whose objects stay where they are on the heap, and calls
      // made by the handler are merely queued.
      for (size_t i = 1; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        Slot& slot = slots[i];
        if (slot.listener) {
          Accept(*slot.server, *slot.listener);
        } else {
          ServerLink::Outcome outcome;
          slot.link->OnReady(fds[i].revents, slot.server->reading, outcome);
          Report(*slot.server, *slot.link, std::move(outcome));
        }
      }
      for (Server& server : servers) DropClosed(server);
    }
  }

  FakeServerPair& owner;
  int wakeFd = -1;
  std::mutex commandsMutex;
  std::vector<std::function<void(Loop&)>> commands;
  bool stopping = false;
  Server servers[2];
  uint64_t nextSerial = 1;
};

FakeServerPair::FakeServerPair(PairOptions options) : _options(std::move(options)) {}

// The loop thread must end first, since it uses the members. Only a folder that Start made up
// itself is deleted; a certFolder given by the caller stays. The error code overload keeps a
// failed removal from throwing out of the destructor.
FakeServerPair::~FakeServerPair() {
  Stop();
  _pki.reset();
  if (!_ownCertFolder.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(_ownCertFolder, ignored);
  }
}

void FakeServerPair::SetRecordHandler(std::function<void(const LinkRecord&)> handler) { _handler = std::move(handler); }

// Atomic because Post takes ids on the caller's thread while the loop takes them for keep-alives.
// After 4294967295 the counter wraps to 0, which is skipped, so the next id is 1.
uint32_t FakeServerPair::TakeMsgId(ServerId server) {
  uint32_t id = _nextMsgId[Index(server)].fetch_add(1);
  if (id == 0) id = _nextMsgId[Index(server)].fetch_add(1);
  return id;
}

void FakeServerPair::Start() {
  if (_loop) return;
  // OpenSSL writes a TLS link with write(), so a peer that is gone would raise SIGPIPE and end
  // the whole process (a test program hosting the pair included): servers ignore it.
  signal(SIGPIPE, SIG_IGN);
  // Built in a local and moved to _loop only once every address listens. If something throws, its
  // destructor closes the listeners and _loop stays null, so Start can be called again.
  auto loop = std::make_unique<Loop>(*this);
  const ServerOptions* options[2] = {&_options.a, &_options.b};
  const bool anyTls = (_options.a.enabled && _options.a.tls) || (_options.b.enabled && _options.b.tls);
  // An existing CA is kept, so a Stop followed by another Start issues from the same one and
  // clients that trust it need no change.
  if (anyTls && !_pki && _options.pki) _pki = _options.pki;
  if (anyTls && !_pki) {
    std::filesystem::path folder = _options.certFolder;
    if (folder.empty()) {
      std::random_device random;
      folder = std::filesystem::temp_directory_path() /
               ("fake-servers-" + std::to_string(getpid()) + "-" + std::to_string(random()));
      _ownCertFolder = folder;
    }
    _pki = std::make_shared<TestPki>(folder);
    if (!_options.appFolder.empty()) _pki->InstallTrustFile(_options.appFolder);
  }
  for (int i = 0; i < 2; ++i) {
    Loop::Server& server = loop->servers[i];
    server.id = static_cast<ServerId>(i);
    server.options = *options[i];
    if (!server.options.enabled) continue;
    if (server.options.tls) {
      for (size_t link = 0; link < server.options.addresses.size(); ++link) {
        // With two addresses and one entry in linkCerts, link 0 uses that entry and link 1 falls
        // back to `cert`. Each turn adds exactly one context, keeping the list aligned with the
        // link numbers.
        const CertKind kind =
            link < server.options.linkCerts.size() ? server.options.linkCerts[link] : server.options.cert;
        if (kind == CertKind::None) {
          server.tls.push_back(MakeServerContext({}, {}));
        } else {
          const ServerCertFiles files = _pki->IssueServer(
              std::string("server-") + Letter(server.id) + std::to_string(link), server.options.addresses, kind);
          server.tls.push_back(MakeServerContext(files.certificate, files.key));
        }
      }
    }
    _ports[i] = server.options.port;
    // _ports is passed by reference, so a port chosen by the system is what Port() returns. It is
    // written before the thread starts and not by the loop, so it can be read without a lock.
    loop->Listen(server, _ports[i]);
  }
  _loop = std::move(loop);
  _thread = std::thread([this] { _loop->Run(); });
}

void FakeServerPair::Stop() {
  if (!_loop) return;
  // `stopping` is set by a command on the loop thread itself, so it needs neither a lock nor an
  // atomic.
  Submit([](Loop& loop) { loop.stopping = true; });
  _thread.join();
  _loop.reset();
  std::lock_guard lock(_recordsMutex);
  // No Closed records are written for links ended by Stop, so the sets are emptied here for
  // OpenLinks to return 0.
  _openConnections[0].clear();
  _openConnections[1].clear();
  _recordsChanged.notify_all();
}

// The command is queued before the wake, so the loop finds it when it looks. Without a running
// loop it is dropped silently: a Post before Start returns an id but sends nothing.
void FakeServerPair::Submit(std::function<void(Loop&)> command) {
  if (!_loop) return;
  {
    std::lock_guard lock(_loop->commandsMutex);
    _loop->commands.push_back(std::move(command));
  }
  _loop->Wake();
}

void FakeServerPair::Sync() {
  if (!_loop) return;
  // std::function needs a copyable closure and a promise can only be moved, hence the shared
  // pointer.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  Submit([done](Loop&) { done->set_value(); });
  finished.wait();
}

// Works in two steps: the record is stored as not done, then marked done once the line and handler
// have finished. The mutex is free in between, so the handler may call Records or OpenLinks.
// Records are only appended, so the index `at` stays valid.
void FakeServerPair::Record(LinkRecord record) {
  const size_t server = Index(record.server);
  size_t at = 0;
  {
    std::lock_guard lock(_recordsMutex);
    if (record.kind == LinkRecord::Kind::Connected) _openConnections[server].insert(record.connection);
    if (record.kind == LinkRecord::Kind::Closed) _openConnections[server].erase(record.connection);
    at = _records[server].size();
    _records[server].push_back(record);
    _done[server].push_back(false);
  }
  // The line and the handler come before a waiter may find the record, so whoever waited for it
  // sees them done.
  const bool idle = record.Type() == "idle";
  if (_options.lineSink && !idle) _options.lineSink(FormatRecordLine(record));
  if (_handler && record.received) _handler(record);
  {
    std::lock_guard lock(_recordsMutex);
    _done[server][at] = true;
  }
  _recordsChanged.notify_all();
}

uint16_t FakeServerPair::Port(ServerId server) const { return _ports[Index(server)]; }

const std::vector<std::string>& FakeServerPair::Addresses(ServerId server) const {
  return server == ServerId::A ? _options.a.addresses : _options.b.addresses;
}

std::filesystem::path FakeServerPair::CaFile() const { return _pki ? _pki->CaFile() : std::filesystem::path(); }

// Returns 0 when the message is not an object, or when its msg_id is not an unsigned number, such
// as a string; the message then goes out unchanged.
uint32_t FakeServerPair::Post(ServerId server, nlohmann::json message, int link, Bytes attachment) {
  uint32_t id = 0;
  if (message.is_object()) {
    const auto it = message.find("msg_id");
    if (it != message.end() && it->is_number_unsigned()) {
      id = it->get<uint32_t>();
    } else if (it == message.end()) {
      id = TakeMsgId(server);
      message["msg_id"] = id;
    }
  }
  // Encoded on the caller's thread, and before message and attachment are moved into the record.
  Bytes frame = EncodeJsonFrame(message, attachment);
  LinkRecord record;
  record.kind = LinkRecord::Kind::Json;
  record.received = false;
  record.message = std::move(message);
  record.payload = std::move(attachment);
  Submit([server, link, frame = std::move(frame), record = std::move(record)](Loop& loop) {
    loop.Send(loop.servers[Index(server)], link, frame, record);
  });
  return id;
}

uint32_t FakeServerPair::PostTemplate(ServerId server, const std::string& type, int link) {
  return Post(server, MakeServerMessage(type, server, _options.rtp), link);
}

void FakeServerPair::SendBinary(ServerId server, Bytes payload, int link) {
  Bytes frame = EncodeBinaryFrame(payload);
  LinkRecord record;
  record.kind = LinkRecord::Kind::Binary;
  record.received = false;
  record.payload = std::move(payload);
  Submit([server, link, frame = std::move(frame), record = std::move(record)](Loop& loop) {
    loop.Send(loop.servers[Index(server)], link, frame, record);
  });
}

void FakeServerPair::SendRaw(ServerId server, Bytes bytes, int link, std::string note) {
  LinkRecord record;
  record.kind = LinkRecord::Kind::Raw;
  record.received = false;
  record.payload = bytes;
  record.note = std::move(note);
  Submit([server, link, bytes = std::move(bytes), record = std::move(record)](Loop& loop) {
    loop.Send(loop.servers[Index(server)], link, bytes, record);
  });
}

// Sent as raw bytes so that the log shows a short note and a size instead of dumping the whole
// padding. Its record therefore has an empty Type(), and the frame is somewhat longer than `bytes`
// because of the other fields.
void FakeServerPair::SendOversized(ServerId server, size_t bytes, int link) {
  nlohmann::json message = {{"msg", "oversized"}, {"msg_id", TakeMsgId(server)}, {"padding", std::string(bytes, 'x')}};
  const Bytes frame = EncodeJsonFrame(message);
  SendRaw(server, frame, link, "oversized JSON frame");
}

// Stops only the automatic keep-alives; posted messages still go out. The flag belongs to the
// server, so it outlasts its connections and GoDown. Once it is cleared, links past their interval
// get an "idle" in the same pass.
void FakeServerPair::SetSilent(ServerId server, bool silent) {
  Submit([server, silent](Loop& loop) { loop.servers[Index(server)].silent = silent; });
}

void FakeServerPair::SetReading(ServerId server, bool reading) {
  Submit([server, reading](Loop& loop) { loop.servers[Index(server)].reading = reading; });
}

void FakeServerPair::ResetLinks(ServerId server) {
  Submit([server](Loop& loop) { loop.ResetLinks(loop.servers[Index(server)]); });
}

void FakeServerPair::GoDown(ServerId server) {
  // Listening stops before the reset, so a client that reconnects as soon as it sees the reset is
  // refused.
  Submit([server](Loop& loop) {
    Loop::Server& each = loop.servers[Index(server)];
    loop.StopListening(each);
    loop.ResetLinks(each);
  });
}

void FakeServerPair::ComeBack(ServerId server) {
  Submit([this, server](Loop& loop) {
    Loop::Server& each = loop.servers[Index(server)];
    // Does nothing for a disabled server or one that is still listening, so a repeated call is
    // harmless.
    if (!each.options.enabled || !each.listeners.empty()) return;
    // Listen takes the port by reference; a local copy keeps the loop thread from writing _ports,
    // which Port() reads without a lock.
    uint16_t port = _ports[Index(server)];
    try {
      loop.Listen(each, port);
    } catch (const std::exception& error) {
      // Closes the addresses that were bound before the failure, leaving the list empty so that a
      // later ComeBack can try again. The error goes to the line sink, as an exception leaving the
      // loop thread would end the process.
      loop.StopListening(each);
      if (_options.lineSink) _options.lineSink(error.what());
    }
  });
}

std::vector<LinkRecord> FakeServerPair::Records(ServerId server) const {
  std::lock_guard lock(_recordsMutex);
  return _records[Index(server)];
}

// Taken before an action and passed as `from` to WaitFor, this count limits the wait to records
// that come after it.
size_t FakeServerPair::RecordCount(ServerId server) const {
  std::lock_guard lock(_recordsMutex);
  return _records[Index(server)].size();
}

size_t FakeServerPair::OpenLinks(ServerId server) const {
  std::lock_guard lock(_recordsMutex);
  return _openConnections[Index(server)].size();
}

// `match` runs with the records mutex held, so it must not call Records, OpenLinks or another
// wait. Sent records are passed over, and a timeout gives an empty result.
std::optional<LinkRecord> FakeServerPair::WaitFor(ServerId server, const std::function<bool(const LinkRecord&)>& match,
                                                  std::chrono::milliseconds timeout, size_t from) const {
  std::unique_lock lock(_recordsMutex);
  std::optional<LinkRecord> found;
  // Kept across wake-ups, so each record is tested once. The scan halts at the first record not
  // yet done and resumes there on the next notification.
  size_t next = from;
  _recordsChanged.wait_for(lock, timeout, [&] {
    const auto& records = _records[Index(server)];
    const auto& done = _done[Index(server)];
    for (; next < records.size() && done[next]; ++next) {
      if (records[next].received && match(records[next])) {
        found = records[next];
        return true;
      }
    }
    return false;
  });
  return found;
}

std::optional<LinkRecord> FakeServerPair::WaitForMessage(ServerId server, const std::string& type,
                                                         std::chrono::milliseconds timeout, size_t from) const {
  return WaitFor(server, [&type](const LinkRecord& record) { return record.Type() == type; }, timeout, from);
}

bool FakeServerPair::WaitForOpenLinks(ServerId server, size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(_recordsMutex);
  // Satisfied by `count` or more links, so it can wait for links to come up but not for them to go
  // away.
  return _recordsChanged.wait_for(lock, timeout, [&] { return _openConnections[Index(server)].size() >= count; });
}

}  // namespace fake_servers
