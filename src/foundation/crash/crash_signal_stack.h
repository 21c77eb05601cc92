#pragma once
// The thread starter (threads/thread_starter.h) calls SetUpCrashSignalStack at the start of every
// thread, and the program for its main thread, so that the crash handler still has a stack to
// run on when the thread's own stack has overflowed.

// Gives the calling thread an alternate signal stack (kept until the thread ends). Calling it
// again on the same thread does nothing. Does nothing in sanitizer builds, whose runtime owns
// the fault signals and their stacks.
void SetUpCrashSignalStack() noexcept;
