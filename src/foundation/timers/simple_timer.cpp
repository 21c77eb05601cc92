#include "foundation/timers/simple_timer.h"

#include "foundation/timers/simple_timer_service.h"

namespace cmn {

// Touching the service here makes it before any timer, so it is destroyed after all of them.
SimpleTimer::SimpleTimer() { SimpleTimerService::Instance(); }

SimpleTimer::~SimpleTimer() { StopAndWait(); }

bool SimpleTimer::Start(uint32_t milliseconds) { return SimpleTimerService::Instance().Start(*this, milliseconds); }

bool SimpleTimer::Stop() { return SimpleTimerService::Instance().Stop(*this); }

void SimpleTimer::StopAndWait() { SimpleTimerService::Instance().StopAndWait(*this); }

}  // namespace cmn
