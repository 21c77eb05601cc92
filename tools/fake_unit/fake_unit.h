#pragma once
// A network audio unit played on loopback for tests and by hand, written from the wire format
// alone. On its control socket (port 5000 by default) it acknowledges every message, drops
// repeated ones, reassembles split ones, answers get_* requests from its state table and applies
// set_* requests; its own messages (answers, "get_time", unsolicited "state", "bypass",
// "fm_freq") go out one at a time, resent after 300 ms and given up after 3 tries. In discovery
// mode it also answers "dev_find" on port 15001. Its audio side (unit_rtp.h) streams each routed
// input and records what arrives on its outputs. Faults are scripted with UnitFaults.
//
// One loop thread owns the sockets; the public calls may come from any thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "udp_endpoint.h"
#include "unit_datagram.h"
#include "unit_rtp.h"
#include "unit_state.h"

namespace fake_unit {

// Where the unit's datagrams to a controller come from.
enum class ReplyFrom {
  ControlSocket,  // the socket the request came in on
  OtherPort,      // a second socket on the unit's address
  OtherAddress,   // a socket on FakeUnitOptions::otherAddress
};

struct UnitFaults {
  std::set<uint64_t> dropReceived;  // the n-th datagram received (from 1) is ignored: no ack, no answer
  std::set<uint64_t> dropAcks;      // the n-th "ack" the unit would send (from 1) is not sent
  bool neverAck = false;
  bool duplicateSends = false;      // every datagram the unit sends goes out twice
  bool silentInputs = false;        // routes are taken but no input streams: no audio reaches the controller
  std::chrono::milliseconds sendDelay{0};
  std::optional<std::string> unitType;  // "dev_info" names this model instead of the unit's
  ReplyFrom replyFrom = ReplyFrom::ControlSocket;
  // Each answer is preceded by a leader of its type declaring this "att" and carrying nothing
  // (sent once, not tracked).
  std::optional<uint32_t> hugeLeaderAtt;
  // Lists answered with entries more or fewer than the tuners: "freq", "rssi", "snr", "multipath",
  // "pilot", "valid", "psrv", "text", "time".
  std::map<std::string, int> listSizeDelta;
};

struct FakeUnitOptions {
  std::string address = "127.0.1.2";
  uint16_t controlPort = 5000;          // 0: a free port
  std::string otherAddress = "127.0.1.3";  // for ReplyFrom::OtherAddress
  UnitDescription description;
  UnitState state;                      // sized to the inputs at Start
  bool discovery = false;
  std::string discoveryAddress;         // empty: the unit's address
  uint16_t discoveryPort = 15001;       // 0: a free port
  std::chrono::milliseconds resendAfter{300};
  uint32_t tries = 3;
  std::chrono::milliseconds getTimeEvery{0};  // sends "get_time" this often once a controller spoke; 0: never
  UnitFaults faults;
  std::function<void(const std::string&)> lineSink;  // one line per record
};

struct UnitRecord {
  enum class Kind {
    Received,  // a message (an "ack" too); `duplicate` when it repeated the last one
    Sent,      // a datagram the unit sent (acks, answers, resends, raw bytes)
    Bad,       // a datagram that is no message (`note` says why)
    Dropped,   // a datagram ignored by a fault, or a part that reassembly dropped
    GaveUp,    // a message of the unit's that was never acknowledged
  };
  Kind kind = Kind::Received;
  std::chrono::steady_clock::time_point time;
  Endpoint local;  // the unit's socket
  Endpoint peer;
  nlohmann::json message;  // Received, Sent (null for raw bytes), GaveUp
  Bytes attachment;        // a whole message's attachment (Received), or the bytes behind the NUL (Sent)
  bool duplicate = false;
  std::string note;

  // "msg" of the message, else "".
  std::string Type() const;
};

const char* KindName(UnitRecord::Kind kind);
std::string FormatRecordLine(const UnitRecord& record);

class FakeUnit {
 public:
  explicit FakeUnit(FakeUnitOptions options);
  ~FakeUnit();  // Stop
  FakeUnit(const FakeUnit&) = delete;
  FakeUnit& operator=(const FakeUnit&) = delete;

  // Binds the sockets and starts the loop thread. Throws std::runtime_error naming what could not
  // be bound.
  void Start();
  // Closes the sockets and joins the loop; records stay readable.
  void Stop();

  Endpoint ControlEndpoint() const;
  Endpoint DiscoveryEndpoint() const;
  uint16_t RtpPort() const;
  // The last controller heard on the control socket (none before).
  std::optional<Endpoint> Controller() const;

  void SetFaults(const UnitFaults& faults);

  // Sends a message of the unit's own, acknowledged and resent like an answer, to `to` or the
  // last controller; a "msg_id" it names is kept, else the unit's next one is taken. Split into
  // parts above 1300 bytes of attachment. Returns the msg_id, 0 when there is nowhere to send.
  uint32_t Send(nlohmann::json message, const Bytes& attachment = {}, const std::optional<Endpoint>& to = {});
  uint32_t SendGetTime();
  uint32_t SendState();
  uint32_t SendBypass();
  uint32_t SendFmFreq();
  // Bytes as they are, from the control socket.
  void SendRaw(const Bytes& datagram, const Endpoint& to);

  UnitState State() const;

  std::vector<UnitRecord> Records() const;
  size_t RecordCount() const;
  // The first record at index `from` or later that `match` accepts, waiting up to `timeout`.
  std::optional<UnitRecord> WaitFor(const std::function<bool(const UnitRecord&)>& match,
                                    std::chrono::milliseconds timeout, size_t from = 0) const;
  // The first received message of `type` that is not a repeat, at index `from` or later.
  std::optional<UnitRecord> WaitForMessage(const std::string& type, std::chrono::milliseconds timeout,
                                           size_t from = 0) const;
  // Records that `match` accepts.
  size_t Count(const std::function<bool(const UnitRecord&)>& match) const;

  std::vector<RtpArrival> RtpArrivals(uint32_t output) const;
  uint64_t RtpPacketsSent(uint32_t input) const;
  std::optional<Endpoint> RtpTarget(uint32_t input) const;

 private:
  enum class SocketId { Control, Discovery, OtherPort, OtherAddress };
  struct Outgoing {
    SocketId socket;
    Endpoint to;
    Bytes datagram;
    nlohmann::json message;
    uint32_t id = 0;
    uint32_t leaderId = 0;  // the message a part belongs to; its own id otherwise
  };
  struct InFlight {
    Outgoing out;
    std::chrono::steady_clock::time_point sentAt;
    uint32_t tries = 0;
  };
  struct Delayed {
    std::chrono::steady_clock::time_point due;
    SocketId socket;
    Endpoint to;
    Bytes datagram;
  };
  struct LastSeen {
    uint64_t id = 0;
    Endpoint from;
    bool set = false;
  };

  void Loop();
  // The socket of an id; null when it is not open.
  UdpEndpoint* SocketOf(SocketId id) const;
  void ReadSocket(SocketId id);
  void OnDatagram(SocketId id, ReceivedDatagram datagram);
  void OnAck(const nlohmann::json& ack);
  void Handle(SocketId id, const Endpoint& from, const Datagram& whole);
  void RouteInputs();
  // Opens the socket the faults reply from, when it is not open yet.
  void OpenReplySocket();
  void SendAck(SocketId id, const Endpoint& to, uint32_t ackedId);
  uint32_t Enqueue(SocketId id, const Endpoint& to, nlohmann::json message, const Bytes& attachment);
  void TransmitNext();
  void CheckResend(std::chrono::steady_clock::time_point now);
  // Sends one datagram with the faults applied (delay, duplicate) and records it.
  void Emit(SocketId id, const Endpoint& to, const Bytes& datagram);
  void SendNow(SocketId id, const Endpoint& to, const Bytes& datagram);
  SocketId ReplySocket(SocketId requestSocket) const;
  uint32_t TakeId();
  void Record(UnitRecord record);
  void Wake() const;

  FakeUnitOptions _options;
  // Made at Start, or (the two reply sockets) when a fault first asks for them; closed at Stop.
  std::unique_ptr<UdpEndpoint> _control, _discovery, _otherPort, _otherAddress;
  std::unique_ptr<UnitRtp> _rtp;
  int _wakeFd = -1;
  std::thread _thread;
  std::atomic<bool> _stopping{false};

  // The loop's state; public calls take the lock too.
  mutable std::mutex _mutex;
  UnitFaults _faults;
  UnitState _state;
  std::optional<Endpoint> _controller;
  uint32_t _nextId = 1;
  uint64_t _received = 0;
  uint64_t _acks = 0;
  std::map<SocketId, LastSeen> _lastSeen;
  std::map<SocketId, Reassembler> _reassembly;
  std::deque<Outgoing> _queue;
  std::optional<InFlight> _inFlight;
  std::vector<Delayed> _delayed;
  std::chrono::steady_clock::time_point _nextGetTime;

  mutable std::mutex _recordsMutex;
  mutable std::condition_variable _recordsChanged;
  std::vector<UnitRecord> _records;
};

}  // namespace fake_unit
