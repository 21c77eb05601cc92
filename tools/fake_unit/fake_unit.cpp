/*
 * Plays the unit with one loop thread that polls the UDP sockets, the RTP outputs and an eventfd.
 * An incoming datagram goes through decoding, ack, repeat check and reassembly before Handle
 * changes the state and queues an answer. The unit's own messages wait in _queue and leave one at
 * a time, each held in _inFlight until its ack arrives or its tries run out. Public calls and the
 * loop share this state under _mutex, and the private helpers expect it to be held already. What
 * happens is appended to _records, which has its own mutex so that tests can wait on it without
 * stopping the loop.
 */
#include "fake_unit.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <iomanip>
#include <sstream>
#include <stdexcept>

namespace fake_unit {
namespace {

using Clock = std::chrono::steady_clock;

// "a.b.c.d:port" as an endpoint; none for any other text.
std::optional<Endpoint> ParseEndpoint(const std::string& text) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos || colon + 1 == text.size()) return std::nullopt;
  const std::string address = text.substr(0, colon);
  in_addr parsed{};
  if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) return std::nullopt;
  unsigned long port = 0;
  for (size_t i = colon + 1; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    port = port * 10 + static_cast<unsigned long>(text[i] - '0');
    // Checked after each digit, so a long run of digits is refused before the number can overflow:
    // "70000" reaches 7000, then fails at 70000.
    if (port > 65535) return std::nullopt;
  }
  return Endpoint{address, static_cast<uint16_t>(port)};
}

}  // namespace

std::string UnitRecord::Type() const {
  // The is_object test comes first because a record of undecodable bytes has a null message.
  return message.is_object() && message.contains("msg") && message["msg"].is_string() ? message["msg"].get<std::string>()
                                                                                        : std::string();
}

const char* KindName(UnitRecord::Kind kind) {
  switch (kind) {
    case UnitRecord::Kind::Received: return "received";
    case UnitRecord::Kind::Sent: return "sent";
    case UnitRecord::Kind::Bad: return "bad";
    case UnitRecord::Kind::Dropped: return "dropped";
    case UnitRecord::Kind::GaveUp: return "gave up";
  }
  return "?";
}

std::string FormatRecordLine(const UnitRecord& record) {
  std::ostringstream line;
  // A message given up was the unit's own, so its arrow points at the peer as for a sent one.
  const bool out = record.kind == UnitRecord::Kind::Sent || record.kind == UnitRecord::Kind::GaveUp;
  line << "unit " << record.local.ToString() << (out ? " -> " : " <- ") << record.peer.ToString() << " "
       << KindName(record.kind);
  if (record.duplicate) line << " (repeat)";
  if (!record.message.is_null()) line << " " << record.message.dump();
  if (!record.attachment.empty()) line << " +" << record.attachment.size() << " bytes";
  if (!record.note.empty()) line << " : " << record.note;
  return line.str();
}

FakeUnit::FakeUnit(FakeUnitOptions options) : _options(std::move(options)) {}

FakeUnit::~FakeUnit() { Stop(); }

void FakeUnit::Start() {
  std::lock_guard<std::mutex> lock(_mutex);
  // State and faults are copied from the options, so changes made by set requests or SetFaults do
  // not carry over into another Start.
  _state = _options.state;
  _state.SizeFor(_options.description.inputs);
  _faults = _options.faults;
  _control = std::make_unique<UdpEndpoint>(_options.address, _options.controlPort);
  if (_options.discovery) {
    const std::string address = _options.discoveryAddress.empty() ? _options.address : _options.discoveryAddress;
    _discovery = std::make_unique<UdpEndpoint>(address, _options.discoveryPort, true, true);
  }
  _rtp = std::make_unique<UnitRtp>(_options.address, _options.description.rtpPort, _options.description.inputs,
                                   _options.description.outputs);
  // Kept in the options because RtpPort() and the description handed to AnswerTo read it from
  // there.
  _options.description.rtpPort = _rtp->RtpPort();
  OpenReplySocket();
  // Non-blocking, because the loop reads it on each pass, signalled or not; a blocking read would
  // hang there with _mutex held.
  _wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (_wakeFd < 0) throw std::runtime_error("eventfd failed");
  // Cleared before the thread exists; after an earlier Stop the flag is still set and the new loop
  // would end at once.
  _stopping = false;
  _nextGetTime = Clock::now() + _options.getTimeEvery;
  _thread = std::thread([this] { Loop(); });
}

void FakeUnit::Stop() {
  // Makes a second Stop, or one without a successful Start, do nothing.
  if (!_thread.joinable()) return;
  _stopping = true;
  Wake();
  // Joined before _mutex is taken, since the loop needs that mutex to finish its pass. The sockets
  // close only after the join, so the loop never polls a closed descriptor.
  _thread.join();
  std::lock_guard<std::mutex> lock(_mutex);
  // Only the routes are cleared; _rtp itself stays, which keeps the recorded arrivals and packet
  // counts readable after Stop.
  for (uint32_t input = 0; input < _options.description.inputs; ++input) _rtp->Route(input, std::nullopt, 0, 0);
  _control.reset();
  _discovery.reset();
  _otherPort.reset();
  _otherAddress.reset();
  close(_wakeFd);
  _wakeFd = -1;
}

void FakeUnit::Wake() const {
  const uint64_t one = 1;
  // Adds one to the eventfd's counter, so several wakes before the loop runs merge into one. Once
  // Stop has set the descriptor to -1 this does nothing.
  if (_wakeFd >= 0) (void)!write(_wakeFd, &one, sizeof one);
}

Endpoint FakeUnit::ControlEndpoint() const {
  std::lock_guard<std::mutex> lock(_mutex);
  // While the unit is not running this is the configured endpoint, whose port may still be 0.
  return _control ? _control->Local() : Endpoint{_options.address, _options.controlPort};
}

Endpoint FakeUnit::DiscoveryEndpoint() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _discovery ? _discovery->Local() : Endpoint{};
}

uint16_t FakeUnit::RtpPort() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _options.description.rtpPort;
}

std::optional<Endpoint> FakeUnit::Controller() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _controller;
}

void FakeUnit::SetFaults(const UnitFaults& faults) {
  std::lock_guard<std::mutex> lock(_mutex);
  // The counters behind dropReceived and dropAcks are not reset: after five datagrams, a new
  // dropReceived of {1} matches nothing and {6} hits the next one. A change of silentInputs shows
  // only when the inputs are next routed.
  _faults = faults;
  OpenReplySocket();
  Wake();
}

void FakeUnit::OpenReplySocket() {
  // An open socket is kept when the fault changes again, so its port stays the same and acks sent
  // to it are still read.
  if (_faults.replyFrom == ReplyFrom::OtherPort && !_otherPort) {
    _otherPort = std::make_unique<UdpEndpoint>(_options.address, 0);
  }
  if (_faults.replyFrom == ReplyFrom::OtherAddress && !_otherAddress) {
    _otherAddress = std::make_unique<UdpEndpoint>(_options.otherAddress, 0);
  }
}

UdpEndpoint* FakeUnit::SocketOf(SocketId id) const {
  switch (id) {
    case SocketId::Control: return _control.get();
    case SocketId::Discovery: return _discovery.get();
    case SocketId::OtherPort: return _otherPort.get();
    case SocketId::OtherAddress: return _otherAddress.get();
  }
  return nullptr;
}

FakeUnit::SocketId FakeUnit::ReplySocket(SocketId requestSocket) const {
  // Discovery answers leave from the discovery socket whatever replyFrom says.
  if (requestSocket == SocketId::Discovery) return requestSocket;
  switch (_faults.replyFrom) {
    case ReplyFrom::OtherPort: return SocketId::OtherPort;
    case ReplyFrom::OtherAddress: return SocketId::OtherAddress;
    case ReplyFrom::ControlSocket: break;
  }
  return requestSocket;
}

uint32_t FakeUnit::TakeId() {
  const uint32_t id = _nextId++;
  // After 4294967295 the next id is 1. Zero is skipped because Send returns it for "nowhere to
  // send" and a missing msg_id is read as 0.
  if (_nextId == 0) _nextId = 1;
  return id;
}

void FakeUnit::Loop() {
  constexpr SocketId kSockets[] = {SocketId::Control, SocketId::Discovery, SocketId::OtherPort, SocketId::OtherAddress};
  while (!_stopping) {
    // Slot 0 is the wake descriptor, then come the open sockets in the order of ids, then the RTP
    // outputs. With control and discovery open, output 0 is at 1 + 2 + 0 = 3; the reads below rely
    // on this layout.
    std::vector<pollfd> fds{{_wakeFd, POLLIN, 0}};
    std::vector<SocketId> ids;
    std::vector<int> rtpFds;
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(1);
    {
      // Held while the descriptors and the deadline are gathered and released before ppoll, so
      // public calls are not blocked while the loop sleeps.
      std::lock_guard<std::mutex> lock(_mutex);
      for (SocketId id : kSockets) {
        if (UdpEndpoint* socket = SocketOf(id)) {
          fds.push_back({socket->Fd(), POLLIN, 0});
          ids.push_back(id);
        }
      }
      rtpFds = _rtp->OutputFds();
      for (int fd : rtpFds) fds.push_back({fd, POLLIN, 0});
      // Sends the audio that is due and returns when the next is, which can shorten the sleep.
      if (auto next = _rtp->SendDue(Clock::now())) deadline = std::min(deadline, *next);
      if (_inFlight) deadline = std::min(deadline, _inFlight->sentAt + _options.resendAfter);
      for (const Delayed& delayed : _delayed) deadline = std::min(deadline, delayed.due);
      if (_options.getTimeEvery.count() > 0 && _controller) deadline = std::min(deadline, _nextGetTime);
    }
    // A deadline already past would give a negative timeout, which ppoll rejects; zero makes it
    // return at once.
    const auto wait = std::max(deadline - Clock::now(), Clock::duration::zero());
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
    // Nanoseconds are split for timespec: 1'500'000'000 becomes 1 s and 500'000'000 ns.
    const timespec timeout{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    // An interrupted wait carries on with the pass: revents are still zero, so nothing is read,
    // but the timed work is done.
    if (ppoll(fds.data(), fds.size(), &timeout, nullptr) < 0 && errno != EINTR) break;
    std::lock_guard<std::mutex> lock(_mutex);
    uint64_t drained = 0;
    (void)!read(_wakeFd, &drained, sizeof drained);
    for (size_t i = 0; i < ids.size(); ++i) {
      if (fds[1 + i].revents & POLLIN) ReadSocket(ids[i]);
    }
    for (size_t i = 0; i < rtpFds.size(); ++i) {
      if (fds[1 + ids.size() + i].revents & POLLIN) _rtp->ReadOutput(i);
    }
    const Clock::time_point now = Clock::now();
    // Runs after the sockets are read, so an ack that came in during this pass prevents a needless
    // resend.
    CheckResend(now);
    std::vector<Delayed> due;
    for (auto it = _delayed.begin(); it != _delayed.end();) {
      if (it->due <= now) {
        due.push_back(std::move(*it));
        it = _delayed.erase(it);
      } else {
        ++it;
      }
    }
    // Sent in the order they were queued, which the scan and erase above preserve.
    for (const Delayed& delayed : due) SendNow(delayed.socket, delayed.to, delayed.datagram);
    if (_options.getTimeEvery.count() > 0 && _controller && now >= _nextGetTime) {
      Enqueue(ReplySocket(SocketId::Control), *_controller, {{"msg", "get_time"}}, {});
      // Counted from now rather than from the missed time, so a late pass does not cause a burst.
      // If the first time passed before a controller spoke, the first get_time goes out in the
      // pass that hears it.
      _nextGetTime = now + _options.getTimeEvery;
    }
  }
}

void FakeUnit::ReadSocket(SocketId id) {
  UdpEndpoint* socket = SocketOf(id);
  // Empties the socket, so one wake-up handles a whole burst.
  while (socket != nullptr) {
    std::optional<ReceivedDatagram> datagram = socket->TryReceive();
    if (!datagram) return;
    OnDatagram(id, std::move(*datagram));
  }
}

void FakeUnit::OnDatagram(SocketId id, ReceivedDatagram received) {
  UnitRecord record;
  record.local = SocketOf(id)->Local();
  record.peer = received.from;
  // One counter serves all sockets and counts acks and undecodable datagrams too: dropReceived {2}
  // ignores the second datagram wherever it arrives.
  if (_faults.dropReceived.count(++_received) != 0) {
    record.kind = UnitRecord::Kind::Dropped;
    record.note = "datagram " + std::to_string(_received) + " dropped";
    Record(std::move(record));
    return;
  }
  std::string error;
  std::optional<Datagram> datagram = DecodeDatagram(received.bytes.data(), received.bytes.size(), &error);
  if (!datagram) {
    record.kind = UnitRecord::Kind::Bad;
    record.note = error;
    Record(std::move(record));
    return;
  }
  record.message = datagram->message;
  const std::string type = record.Type();
  if (type == "ack") {
    // An ack is never acknowledged itself, or two peers would answer each other forever. It is
    // recorded before OnAck, which may send the next message, so the records show cause before
    // effect.
    Record(std::move(record));
    OnAck(datagram->message);
    return;
  }
  const auto id32 = static_cast<uint32_t>(UnsignedOr(datagram->message, "msg_id", 0));
  // Comes before the repeat check: a repeat can mean that the first ack was lost, so it is
  // acknowledged again but not handled again.
  SendAck(id, received.from, id32);
  LastSeen& last = _lastSeen[id];
  // Only the last message of each socket is remembered. Ids 7, 7 from one sender make the second a
  // repeat; 7, 8, 7 make the last one new.
  if (last.set && last.id == id32 && last.from == received.from) {
    record.duplicate = true;
    Record(std::move(record));
    return;
  }
  last = LastSeen{id32, received.from, true};
  std::string note;
  std::optional<Datagram> whole = _reassembly[id].Take(std::move(*datagram), received.from.ToString(), &note);
  if (!whole) {
    // No whole message and no note means that more parts are awaited, and nothing is recorded; a
    // note tells why a part was dropped.
    if (!note.empty()) {
      record.kind = UnitRecord::Kind::Dropped;
      record.note = note;
      Record(std::move(record));
    }
    return;
  }
  record.message = whole->message;
  record.attachment = whole->attachment;
  Record(std::move(record));
  // A peer heard only on the discovery socket does not become the target of the unit's own
  // messages.
  if (id != SocketId::Discovery) _controller = received.from;
  Handle(id, received.from, *whole);
}

void FakeUnit::OnAck(const nlohmann::json& ack) {
  const uint64_t acked = UnsignedOr(ack, "ack_msg_id", 0);
  // A late or unknown ack is ignored; only the id in flight frees the way for the next message.
  if (!_inFlight || _inFlight->out.id != acked) return;
  _inFlight.reset();
  TransmitNext();
}

void FakeUnit::Handle(SocketId id, const Endpoint& from, const Datagram& whole) {
  const std::string type = whole.message.at("msg").get<std::string>();
  // ApplySet stands first so that it runs for each message; the type only decides whether the
  // inputs are routed again.
  if (ApplySet(whole.message, _state) && (type == "set_inputs" || type == "set_state")) RouteInputs();
  // A copy, so that the faked unit type does not stay in the options once the fault is lifted.
  UnitDescription description = _options.description;
  if (_faults.unitType) description.unitType = *_faults.unitType;
  std::optional<nlohmann::json> answer = AnswerTo(type, description, _state, _faults.listSizeDelta);
  if (!answer) return;
  const SocketId reply = ReplySocket(id);
  if (_faults.hugeLeaderAtt) {
    nlohmann::json leader{{"msg", (*answer)["msg"]}, {"msg_id", TakeId()}, {"att", *_faults.hugeLeaderAtt}};
    // Emitted directly instead of queued, so it is neither resent nor does it hold up the answer
    // while waiting for an ack.
    Emit(reply, from, EncodeDatagram(leader));
  }
  Enqueue(reply, from, std::move(*answer), {});
}

void FakeUnit::RouteInputs() {
  for (uint32_t input = 0; input < _state.routes.size(); ++input) {
    // An empty or malformed route leaves the input without a target, just as silentInputs does.
    const std::optional<Endpoint> target = _faults.silentInputs ? std::nullopt : ParseEndpoint(_state.routes[input]);
    _rtp->Route(input, target, _state.sampleRate, _options.description.audioProtocol);
  }
}

void FakeUnit::SendAck(SocketId id, const Endpoint& to, uint32_t ackedId) {
  if (_faults.neverAck) return;
  // Counted only when neverAck is off. With dropAcks {2} the first ack goes out, the second is
  // only recorded as dropped, and the third goes out.
  if (_faults.dropAcks.count(++_acks) != 0) {
    UnitRecord record;
    record.kind = UnitRecord::Kind::Dropped;
    record.local = SocketOf(id)->Local();
    record.peer = to;
    record.note = "ack " + std::to_string(_acks) + " of msg_id " + std::to_string(ackedId) + " not sent";
    Record(std::move(record));
    return;
  }
  // Bypasses the queue, so an ack goes out even while a message is in flight. It takes an id from
  // the shared sequence, which leaves gaps between the ids of the unit's messages.
  Emit(ReplySocket(id), to, EncodeDatagram({{"msg", "ack"}, {"msg_id", TakeId()}, {"ack_msg_id", ackedId}}));
}

uint32_t FakeUnit::Enqueue(SocketId id, const Endpoint& to, nlohmann::json message, const Bytes& attachment) {
  if (!message.contains("msg_id")) message["msg_id"] = TakeId();
  const auto messageId = static_cast<uint32_t>(UnsignedOr(message, "msg_id", 0));
  // Captures nothing and receives the unit as its argument, so ids for parts come from the same
  // sequence as all others.
  const auto nextId = [](void* self) { return static_cast<FakeUnit*>(self)->TakeId(); };
  for (Bytes& datagram : SplitMessage(message, attachment, nextId, this)) {
    Outgoing out;
    out.socket = id;
    out.to = to;
    // Read back from the encoded bytes, so id and message are those of this very part; OnAck
    // compares against that id. Relies on SplitMessage producing datagrams that decode.
    out.message = DecodeDatagram(datagram.data(), datagram.size())->message;
    out.id = static_cast<uint32_t>(UnsignedOr(out.message, "msg_id", 0));
    out.leaderId = messageId;
    out.datagram = std::move(datagram);
    _queue.push_back(std::move(out));
  }
  TransmitNext();
  return messageId;
}

void FakeUnit::TransmitNext() {
  // Does nothing while a message awaits its ack, so callers may call this after any change to the
  // queue.
  if (_inFlight || _queue.empty()) return;
  _inFlight = InFlight{std::move(_queue.front()), Clock::now(), 1};
  _queue.pop_front();
  Emit(_inFlight->out.socket, _inFlight->out.to, _inFlight->out.datagram);
}

void FakeUnit::CheckResend(Clock::time_point now) {
  // With the defaults a message is sent at 0, 300 and 600 ms and given up at 900 ms. The time runs
  // from Emit, so a sendDelay uses up part of the wait.
  if (!_inFlight || now - _inFlight->sentAt < _options.resendAfter) return;
  if (_inFlight->tries < _options.tries) {
    ++_inFlight->tries;
    _inFlight->sentAt = now;
    Emit(_inFlight->out.socket, _inFlight->out.to, _inFlight->out.datagram);
    return;
  }
  UnitRecord record;
  record.kind = UnitRecord::Kind::GaveUp;
  record.local = SocketOf(_inFlight->out.socket)->Local();
  record.peer = _inFlight->out.to;
  record.message = _inFlight->out.message;
  Record(std::move(record));
  // The other parts are useless once one is lost. Enqueue puts the parts of a message side by
  // side, so removing from the front while leaderId matches takes out exactly the rest of it.
  const uint32_t leader = _inFlight->out.leaderId;
  _inFlight.reset();
  while (!_queue.empty() && _queue.front().leaderId == leader) _queue.pop_front();
  TransmitNext();
}

void FakeUnit::Emit(SocketId id, const Endpoint& to, const Bytes& datagram) {
  const int copies = _faults.duplicateSends ? 2 : 1;
  for (int i = 0; i < copies; ++i) {
    if (_faults.sendDelay.count() > 0) {
      // Keeps the socket's id rather than a pointer, and looks it up again when the datagram is
      // due.
      _delayed.push_back({Clock::now() + _faults.sendDelay, id, to, datagram});
    } else {
      SendNow(id, to, datagram);
    }
  }
}

void FakeUnit::SendNow(SocketId id, const Endpoint& to, const Bytes& datagram) {
  UdpEndpoint* socket = SocketOf(id);
  if (socket == nullptr) return;
  UnitRecord record;
  record.kind = UnitRecord::Kind::Sent;
  record.local = socket->Local();
  record.peer = to;
  // Decoded for the record only; bytes that do not decode are sent all the same and recorded with
  // a null message.
  if (std::optional<Datagram> decoded = DecodeDatagram(datagram.data(), datagram.size())) {
    record.message = std::move(decoded->message);
    record.attachment = std::move(decoded->attachment);
  }
  // A send the system refuses still counts as Sent in the records, with this note to tell it
  // apart.
  if (!socket->SendTo(to, datagram)) record.note = "refused by the system";
  Record(std::move(record));
}

uint32_t FakeUnit::Send(nlohmann::json message, const Bytes& attachment, const std::optional<Endpoint>& to) {
  std::lock_guard<std::mutex> lock(_mutex);
  const std::optional<Endpoint> target = to ? to : _controller;
  // _control is null before Start and after Stop, so nothing is queued for a unit that is not
  // running.
  if (!target || !_control) return 0;
  const uint32_t id = Enqueue(ReplySocket(SocketId::Control), *target, std::move(message), attachment);
  // The loop may be asleep on a deadline worked out before this message was in flight; without the
  // wake its resend could come up to a second late.
  Wake();
  return id;
}

uint32_t FakeUnit::SendGetTime() { return Send({{"msg", "get_time"}}); }

// State() has released _mutex by the time Send locks it; holding it across both calls would
// deadlock.
uint32_t FakeUnit::SendState() { return Send(StateMessage(State())); }

uint32_t FakeUnit::SendBypass() { return Send(BypassMessage(State())); }

uint32_t FakeUnit::SendFmFreq() {
  // Copied in a scope of its own, because State() and Send below each lock _mutex again.
  std::map<std::string, int> deltas;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    deltas = _faults.listSizeDelta;
  }
  return Send(FmFreqMessage(State(), deltas));
}

void FakeUnit::SendRaw(const Bytes& datagram, const Endpoint& to) {
  std::lock_guard<std::mutex> lock(_mutex);
  // Goes around Emit and the queue: no delay or duplicate fault applies, and no ack is awaited.
  SendNow(SocketId::Control, to, datagram);
}

UnitState FakeUnit::State() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _state;
}

void FakeUnit::Record(UnitRecord record) {
  record.time = Clock::now();
  // Called with _mutex held, so a sink must not call back into methods such as Send or State,
  // which lock it. It also holds up the loop for as long as it runs.
  if (_options.lineSink) _options.lineSink(FormatRecordLine(record));
  {
    std::lock_guard<std::mutex> lock(_recordsMutex);
    _records.push_back(std::move(record));
  }
  _recordsChanged.notify_all();
}

std::vector<UnitRecord> FakeUnit::Records() const {
  std::lock_guard<std::mutex> lock(_recordsMutex);
  return _records;
}

size_t FakeUnit::RecordCount() const {
  std::lock_guard<std::mutex> lock(_recordsMutex);
  return _records.size();
}

std::optional<UnitRecord> FakeUnit::WaitFor(const std::function<bool(const UnitRecord&)>& match,
                                            std::chrono::milliseconds timeout, size_t from) const {
  std::unique_lock<std::mutex> lock(_recordsMutex);
  std::optional<UnitRecord> found;
  // `match` runs with _recordsMutex held and must not call Records() or RecordCount(). On timeout
  // `found` stays empty.
  _recordsChanged.wait_for(lock, timeout, [&] {
    for (size_t i = from; i < _records.size(); ++i) {
      if (match(_records[i])) {
        found = _records[i];
        return true;
      }
    }
    // Records are only ever appended, so those already refused are skipped at the next wake-up. To
    // wait for the effect of an action, take RecordCount() before it and pass that as `from`.
    from = std::max(from, _records.size());
    return false;
  });
  return found;
}

std::optional<UnitRecord> FakeUnit::WaitForMessage(const std::string& type, std::chrono::milliseconds timeout,
                                                   size_t from) const {
  return WaitFor(
      [&type](const UnitRecord& record) {
        // Leaving out repeats makes a resent request match once, however often the controller sent
        // it.
        return record.kind == UnitRecord::Kind::Received && !record.duplicate && record.Type() == type;
      },
      timeout, from);
}

size_t FakeUnit::Count(const std::function<bool(const UnitRecord&)>& match) const {
  std::lock_guard<std::mutex> lock(_recordsMutex);
  return static_cast<size_t>(std::count_if(_records.begin(), _records.end(), match));
}

// Empty before the first Start. Another Start makes a new UnitRtp, and the arrivals of the
// previous run go with the old one.
std::vector<RtpArrival> FakeUnit::RtpArrivals(uint32_t output) const { return _rtp ? _rtp->Arrivals(output) : std::vector<RtpArrival>{}; }

uint64_t FakeUnit::RtpPacketsSent(uint32_t input) const { return _rtp ? _rtp->PacketsSent(input) : 0; }

std::optional<Endpoint> FakeUnit::RtpTarget(uint32_t input) const { return _rtp ? _rtp->Target(input) : std::nullopt; }

}  // namespace fake_unit
