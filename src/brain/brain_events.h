#pragma once
// The events that travel through the brain's event queue: a polymorphic base with a signed
// 32-bit id, made as shared objects and passed as shared pointers, never copied. A handler
// receives the base and casts to the type its id stands for.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace Sync {

class Event {
 public:
  explicit Event(int32_t eventId) noexcept : id(eventId) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  virtual ~Event() = default;

  const int32_t id;
};

using EventPtr = std::shared_ptr<Event>;

// An event whose id is fixed by its type.
template <int32_t Id>
class EventBase : public Event {
 public:
  static constexpr int32_t kId = Id;
  EventBase() noexcept : Event(Id) {}
};

// An event of a fixed id that carries one payload.
template <int32_t Id, typename Payload>
class EventData : public EventBase<Id> {
 public:
  explicit EventData(Payload payload) : data(std::move(payload)) {}
  Payload data;
};

// Runs a function on the brain thread.
class DoVoidFuncEvent : public Event {
 public:
  static constexpr int32_t kId = 110001;
  explicit DoVoidFuncEvent(std::function<void()> function) : Event(kId), func(std::move(function)) {}
  std::function<void()> func;
};

// A new second of the wall clock (UTC fields).
class NewSecondEvent : public Event {
 public:
  static constexpr int32_t kId = 110007;
  NewSecondEvent(int32_t minuteOfHour, int32_t secondOfMinute) noexcept
      : Event(kId), minute(minuteOfHour), second(secondOfMinute) {}
  const int32_t minute;
  const int32_t second;
};

class NewMinuteEvent : public Event {
 public:
  static constexpr int32_t kId = 110008;
  explicit NewMinuteEvent(int32_t minuteOfHour) noexcept : Event(kId), minute(minuteOfHour) {}
  const int32_t minute;
};

class NewHourEvent : public Event {
 public:
  static constexpr int32_t kId = 110009;
  explicit NewHourEvent(int32_t hourOfDay) noexcept : Event(kId), hour(hourOfDay) {}
  const int32_t hour;
};

// A plain event of the id, without payload.
EventPtr MakeEvent(int32_t id);
EventPtr MakeDoVoidFuncEvent(std::function<void()> function);

}  // namespace Sync

namespace Core {

// The brain's own event ids.
enum class BrainEventId : int32_t {
  DoVoidFunc = Sync::DoVoidFuncEvent::kId,
  Start = 110002,  // the brain started: controllers' Setup
  Stop = 110003,   // the brain is stopping: controllers' Cleanup
  NewSecond = Sync::NewSecondEvent::kId,
  NewMinute = Sync::NewMinuteEvent::kId,
  NewHour = Sync::NewHourEvent::kId,
};

constexpr int32_t ToEventId(BrainEventId id) noexcept { return static_cast<int32_t>(id); }

}  // namespace Core
