#pragma once
// A socket callback deferred to the loop's post-processing thread (a received datagram or TCP
// chunk on its way to the owner). Its kind says what a full job ring does with it: UDP jobs are
// dropped, TCP jobs wait for room.

#include <cstdint>

namespace Network {

class ICallbackJob {
 public:
  explicit ICallbackJob(int32_t kind) : Kind(kind) {}
  ICallbackJob(const ICallbackJob&) = delete;
  ICallbackJob& operator=(const ICallbackJob&) = delete;
  virtual ~ICallbackJob() = default;

  // Runs the callback on the post-processing thread.
  virtual void Run() = 0;

  // The SocketKind of the socket that made the job.
  const int32_t Kind;
};

}  // namespace Network
