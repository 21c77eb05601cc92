#pragma once
// The messages a server sent that wait for the owner to pop them, in arrival order and bounded,
// so that a server that sends faster than the owner pops grows nothing. What the bound costs
// depends on a message's kind, which the owner names by type:
// - a coalesced request (one answer serves however many came) waits once: another of its type
//   that comes while one waits is left out, served by that one's answer;
// - a state message (the server's view of who is active, of the stream's set-up) is never
//   dropped to make room. A newer one replaces the newest waiting one of its type when it
//   supersedes it and no other state message waits behind that one: the waiting one leaves its
//   place and the newer goes last, so the order of arrival holds. The bound keeps a place for
//   each state type of which none waits, so the first of a type always gets in. When the
//   messages are full, a state message takes the room of a waiting coalesced request first, then
//   of the newest waiting message that is no state message; only when nothing but state messages
//   wait is the state message that arrives dropped;
// - any other message is dropped when it finds the messages full.
// Not locked: the owner serialises every call (the two-link client's Queue lock).

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "links/double_link/json_double_tcp_client_interface.h"
#include "links/json_msg/json_msg.h"

namespace Network {

class ReceivedMessages {
 public:
  // What became of an arrival.
  struct Admission {
    bool coalesced = false;  // left out: a request of its type waits and serves it
    bool replaced = false;   // it replaced a waiting message of its type that it supersedes
    JsonMsgPtr dropped;      // what the bound dropped: the arrival, or a waiting one that made room for it
  };

  // At most `bound` messages wait (more than there are state types).
  ReceivedMessages(size_t bound, const std::vector<std::wstring>& coalescedRequests,
                   const std::vector<StateMessageType>& states);
  ReceivedMessages(const ReceivedMessages&) = delete;
  ReceivedMessages& operator=(const ReceivedMessages&) = delete;

  Admission Add(const JsonMsgPtr& message);
  // The oldest, or null.
  JsonMsgPtr Pop();
  size_t Size() const { return _waiting.size(); }

 private:
  enum class Kind { Other, Coalesced, State };
  // A type the owner named, and how many of it wait.
  struct NamedType {
    std::wstring type;
    Kind kind = Kind::Other;
    StateMessageType::Test supersedes;
    size_t waiting = 0;
  };

  NamedType* Find(const std::wstring& type);
  Kind KindOf(const JsonMsg& message);
  // The index of the newest waiting state message when it is of `named`'s type and `message`
  // supersedes it, else -1 as size_t.
  size_t Superseded(const JsonMsg& message, const NamedType& named);
  void Append(const JsonMsgPtr& message, NamedType* named);
  // Removes the waiting message at `index` from the counts and the messages; returns it.
  JsonMsgPtr Take(size_t index);
  // Room for a state message: the waiting message taken out, or null when only state messages wait.
  JsonMsgPtr TakeRoom();

  static constexpr size_t kNone = static_cast<size_t>(-1);

  const size_t _bound;
  std::vector<NamedType> _named;
  std::deque<JsonMsgPtr> _waiting;
  size_t _coalescedWaiting = 0;
  size_t _stateWaiting = 0;
  // State types of which none waits: the places the bound keeps for them.
  size_t _keptPlaces = 0;
};

}  // namespace Network
