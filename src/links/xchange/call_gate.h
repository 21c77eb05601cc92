#pragma once
// Lets notifications from other threads into an object until the object closes the gate;
// closing waits for the calls already inside. A call must not close the gate it is inside.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Network {

class CallGate {
 public:
  // One call inside the gate; Entered() is false once the gate is closed.
  class Pass {
   public:
    explicit Pass(CallGate& gate) : _gate(gate), _entered(gate.Enter()) {}
    ~Pass() {
      if (_entered) _gate.Leave();
    }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    bool Entered() const { return _entered; }

   private:
    CallGate& _gate;
    const bool _entered;
  };

  // Refuses further calls and waits until the calls inside have left.
  void Close();

 private:
  bool Enter();
  void Leave();

  std::mutex _mutex;
  std::condition_variable _left;
  uint32_t _inside = 0;
  bool _closed = false;
};

}  // namespace Network
