#pragma once
// The process-wide switch for timing lock waits and holds: on from the start. Tests that step a
// manual clock while another thread holds a timed lock switch it off, since every step would read
// as a long hold.

bool IsLockLoggingEnabled() noexcept;
void SetLockLoggingEnabled(bool on) noexcept;
