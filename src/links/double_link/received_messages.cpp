/*
 * Holds received messages in arrival order under a bound, with a place kept for each state type
 * that has none waiting. Add appends an arrival, drops it, or takes out a waiting message to let
 * it in. Messages enter through Append and leave through Take, which keep the per-type counts,
 * kind totals and kept places in step with the list. Nothing here locks, so callers must serialise
 * their calls.
 */
#include "links/double_link/received_messages.h"

#include <cstddef>
#include <utility>

namespace Network {

ReceivedMessages::ReceivedMessages(size_t bound, const std::vector<std::wstring>& coalescedRequests,
                                   const std::vector<StateMessageType>& states)
    : _bound(bound) {
  for (const std::wstring& type : coalescedRequests) _named.push_back({type, Kind::Coalesced, {}, 0});
  for (const StateMessageType& state : states) _named.push_back({state.Type, Kind::State, state.Supersedes, 0});
  _keptPlaces = states.size();
}

ReceivedMessages::Admission ReceivedMessages::Add(const JsonMsgPtr& message) {
  Admission admission;
  NamedType* const named = Find(message->GetType());
  const Kind kind = named != nullptr ? named->kind : Kind::Other;
  if (kind == Kind::Coalesced && named->waiting != 0) {
    admission.coalesced = true;
    return admission;
  }
  if (kind == Kind::State) {
    // Needs no bound check: Append adds one waiting message and gives up one kept place, so their
    // sum is unchanged.
    if (named->waiting == 0) {
      // Its kept place.
      Append(message, named);
      return admission;
    }
    const size_t superseded = Superseded(*message, *named);
    if (superseded != kNone) {
      // Taking first frees the room; the newer message then joins at the end, not in the old one's
      // position.
      Take(superseded);
      Append(message, named);
      admission.replaced = true;
      return admission;
    }
  }
  // The places that are not kept.
  if (_waiting.size() + _keptPlaces < _bound) {
    Append(message, named);
    return admission;
  }
  if (kind == Kind::State) {
    // Null when only state messages wait; the arrival itself is then the one dropped.
    admission.dropped = TakeRoom();
    if (admission.dropped != nullptr) {
      Append(message, named);
      return admission;
    }
  }
  admission.dropped = message;
  return admission;
}

JsonMsgPtr ReceivedMessages::Pop() {
  if (_waiting.empty()) return nullptr;
  return Take(0);
}

ReceivedMessages::NamedType* ReceivedMessages::Find(const std::wstring& type) {
  for (NamedType& named : _named) {
    if (named.type == type) return &named;
  }
  return nullptr;
}

ReceivedMessages::Kind ReceivedMessages::KindOf(const JsonMsg& message) {
  const NamedType* const named = Find(message.GetType());
  return named != nullptr ? named->kind : Kind::Other;
}

size_t ReceivedMessages::Superseded(const JsonMsg& message, const NamedType& named) {
  if (!named.supersedes) return kNone;
  // In a run of one type the newest state message is the last.
  for (size_t i = _waiting.size(); i-- > 0;) {
    const JsonMsg& waiting = *_waiting[i];
    if (KindOf(waiting) != Kind::State) continue;
    // The search ends at the newest state message of whatever type, so a replacement never moves a
    // state past a later state of another type.
    return waiting.GetType() == named.type && named.supersedes(message, waiting) ? i : kNone;
  }
  return kNone;
}

void ReceivedMessages::Append(const JsonMsgPtr& message, NamedType* named) {
  _waiting.push_back(message);
  if (named == nullptr) return;
  if (named->kind == Kind::Coalesced) ++_coalescedWaiting;
  if (named->kind == Kind::State) {
    ++_stateWaiting;
    if (named->waiting == 0) --_keptPlaces;
  }
  ++named->waiting;
}

JsonMsgPtr ReceivedMessages::Take(size_t index) {
  JsonMsgPtr message = std::move(_waiting[index]);
  _waiting.erase(_waiting.begin() + static_cast<std::ptrdiff_t>(index));
  if (NamedType* const named = Find(message->GetType())) {
    --named->waiting;
    if (named->kind == Kind::Coalesced) --_coalescedWaiting;
    if (named->kind == Kind::State) {
      --_stateWaiting;
      // The last of its type has left, so its place is reserved again.
      if (named->waiting == 0) ++_keptPlaces;
    }
  }
  return message;
}

JsonMsgPtr ReceivedMessages::TakeRoom() {
  // The scans run only when a message of the kind they look for waits.
  if (_coalescedWaiting != 0) {
    // Scanning from the back gives up the newest coalesced request; other messages are touched
    // only when none waits.
    for (size_t i = _waiting.size(); i-- > 0;) {
      if (KindOf(*_waiting[i]) == Kind::Coalesced) return Take(i);
    }
  }
  if (_waiting.size() > _stateWaiting) {
    for (size_t i = _waiting.size(); i-- > 0;) {
      if (KindOf(*_waiting[i]) == Kind::Other) return Take(i);
    }
  }
  return nullptr;
}

}  // namespace Network
