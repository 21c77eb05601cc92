#pragma once
// Every thread the service starts calls SetUpCrashSignalStack once at its start, so that the
// crash handler still has a stack to run on when the thread's own stack has overflowed.

// Gives the calling thread an alternate signal stack (kept until the thread ends). Calling it
// again on the same thread does nothing. Does nothing in sanitizer builds, whose runtime owns
// the fault signals and their stacks.
void SetUpCrashSignalStack() noexcept;
