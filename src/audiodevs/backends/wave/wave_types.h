#pragma once
// The records and codes of the wave-device interface: the format a device is opened with, the
// header that carries one buffer to and from a device, the capability record, the result
// codes, the callback messages and the device number of the mapper. Shaped on the classic
// wave-device calls so the device code above reads as it would on that interface.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace wave {

// Results of the wave calls: 0 for success, else one of these.
enum WaveResult : uint32_t {
  kWaveOk = 0,
  kWaveError = 1,           // unspecified failure
  kWaveBadDeviceId = 2,     // no device with that number
  kWaveAllocated = 4,       // the device is in use
  kWaveInvalidHandle = 5,   // not an open device of this direction
  kWaveNoDriver = 6,        // no driver behind the device
  kWaveNoMemory = 7,        // out of memory
  kWaveInvalidParam = 11,   // a missing or malformed argument
  kWaveBadFormat = 32,      // the device does not take that format
  kWaveStillPlaying = 33,   // the header is still queued
  kWaveUnprepared = 34,     // the header is not prepared
};

// The device number that opens the system's default device.
inline constexpr uint32_t kWaveMapper = 0xFFFFFFFFu;

// Messages of the open callback.
enum WaveMessage : uint32_t {
  kWaveOutOpenMessage = 955,
  kWaveOutCloseMessage = 956,
  kWaveOutDoneMessage = 957,  // param1: the header played
  kWaveInOpenMessage = 958,
  kWaveInCloseMessage = 959,
  kWaveInDataMessage = 960,   // param1: the header recorded
};

// Format tags: integer PCM and IEEE float; any other tag is refused.
enum WaveFormatTag : uint16_t {
  kWaveTagNone = 0,
  kWaveTagPcm = 1,
  kWaveTagFloat = 3,
};

// How a device is opened: interleaved frames of `Channels` samples of `BitsPerSample` bits,
// little-endian (24-bit samples in 3 bytes).
struct WaveFormat {
  uint16_t FormatTag = kWaveTagNone;
  uint16_t Channels = 0;
  uint32_t SamplesPerSec = 0;
  uint32_t AvgBytesPerSec = 0;  // BlockAlign x SamplesPerSec
  uint16_t BlockAlign = 0;      // Channels x BitsPerSample / 8
  uint16_t BitsPerSample = 0;
  uint16_t ExtraSize = 0;       // no extension is read
};

// Header flags.
enum WaveHeaderFlag : uint32_t {
  kWaveHeaderDone = 0x1,       // the device has finished with the buffer
  kWaveHeaderPrepared = 0x2,   // prepared for the device
  kWaveHeaderInQueue = 0x10,   // queued with the device
};

// One buffer handed to a device. The caller owns it and its memory; while it is queued the
// device owns the data and sets BytesRecorded (input) and the done flag. The done flag is set
// with release ordering before the callback runs, so a thread that reads it with acquire
// ordering also sees the data and BytesRecorded.
struct WaveHeader {
  uint8_t* Data = nullptr;
  uint32_t BufferLength = 0;   // bytes of Data given to the device
  uint32_t BytesRecorded = 0;  // input: bytes the device wrote
  uintptr_t User = 0;          // the caller's own value
  std::atomic<uint32_t> Flags{0};

  bool IsDone() const noexcept { return (Flags.load(std::memory_order_acquire) & kWaveHeaderDone) != 0; }
  bool IsPrepared() const noexcept { return (Flags.load(std::memory_order_acquire) & kWaveHeaderPrepared) != 0; }
  void ClearFlags(uint32_t flags) noexcept { Flags.fetch_and(~flags, std::memory_order_acq_rel); }
};

// What a device reports of itself.
inline constexpr size_t kWaveNameChars = 32;  // 31 characters and the terminator
struct WaveDeviceCaps {
  wchar_t Name[kWaveNameChars] = {};
  uint16_t Channels = 0;  // the most channels it opens with
};

// An open device; only the wave calls look inside.
class WaveStream;
using WaveHandle = WaveStream*;

// Called on a device thread (or the thread of a reset or close) for each message; `param1` is
// the header of a done or data message. It must not call wave functions of the same device.
using WaveCallback = void (*)(WaveHandle handle, uint32_t message, uintptr_t instance, uintptr_t param1,
                              uintptr_t param2);

}  // namespace wave
