#pragma once
// The process-wide switch for timing lock waits and holds: on from the start, changed by nothing.

bool IsLockLoggingEnabled() noexcept;
