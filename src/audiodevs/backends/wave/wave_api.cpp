/*
 * Offers the wave calls as free functions over the current backend, with a stream pointer as the
 * handle. Open registers the stream in a set of live handles, and the calls that take a handle
 * look it up there and check its direction before they touch the stream. A header must pass
 * through Prepare before Enqueue, and it has to leave the queue before Unprepare accepts it. Calls
 * on an open stream other than closing first ask the stream for an injected result, which ends the
 * call when it is not zero.
 */
#include "audiodevs/backends/wave/wave_api.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_set>

#include "audiodevs/backends/wave/wave_backend.h"
#include "audiodevs/backends/wave/wave_stream.h"

namespace wave {
namespace {

// The handles of the open devices, so that a stale or foreign handle is refused rather than
// followed.
std::mutex g_handlesMutex;
// Created on first use. Callers hold g_handlesMutex while they use the set.
std::unordered_set<WaveStream*>& LiveHandles() {
  static std::unordered_set<WaveStream*> handles;
  return handles;
}

// The pointer is looked up by value before it is followed, so a closed handle is not dereferenced.
// An input handle given to an output call counts as unknown too.
WaveStream* FindStream(WaveHandle handle, WaveDirection direction) {
  std::lock_guard<std::mutex> lock(g_handlesMutex);
  if (handle == nullptr || LiveHandles().count(handle) == 0) return nullptr;
  return handle->GetDirection() == direction ? handle : nullptr;
}

uint32_t Open(WaveDirection direction, WaveHandle* handle, uint32_t deviceId, const WaveFormat& format,
              WaveCallback callback, uintptr_t instance) {
  if (handle == nullptr) return kWaveInvalidParam;
  *handle = nullptr;
  // Checked before the backend is asked, so a backend is handed consistent formats from here.
  if (!IsSupportedWaveFormat(format)) return kWaveBadFormat;
  std::unique_ptr<WaveStream> stream;
  if (const uint32_t result = CurrentWaveBackend().Open(direction, deviceId, format, stream); result != kWaveOk) {
    return result;
  }
  // A backend that reports success without a stream still counts as a failed open.
  if (!stream) return kWaveError;
  // Set before the handle becomes known to anyone, so that the open message below already has its
  // callback.
  stream->SetCallback(callback, instance);
  // Ownership passes to the handle; Close takes it back into a unique_ptr.
  WaveStream* opened = stream.release();
  {
    std::lock_guard<std::mutex> lock(g_handlesMutex);
    LiveHandles().insert(opened);
  }
  *handle = opened;
  // Sent after the handle is registered and stored and with the mutex released, so the callback
  // can already make calls with it.
  opened->Notify(direction == WaveDirection::Input ? kWaveInOpenMessage : kWaveOutOpenMessage);
  return kWaveOk;
}

uint32_t Close(WaveDirection direction, WaveHandle handle) {
  {
    std::lock_guard<std::mutex> lock(g_handlesMutex);
    if (handle == nullptr || LiveHandles().count(handle) == 0 || handle->GetDirection() != direction) {
      return kWaveInvalidHandle;
    }
    // Check and removal share one lock, so of two closes of the same handle one gets the stream
    // and the other kWaveInvalidHandle.
    LiveHandles().erase(handle);
  }
  std::unique_ptr<WaveStream> stream(handle);
  // The stream closes first, so that headers it returns while closing are reported before the
  // close message. The callback still finds the stream alive, as it is destroyed at the end of
  // this function.
  stream->Close();
  stream->Notify(direction == WaveDirection::Input ? kWaveInCloseMessage : kWaveOutCloseMessage);
  return kWaveOk;
}

uint32_t Prepare(WaveDirection direction, WaveHandle handle, WaveHeader* header) {
  WaveStream* stream = FindStream(handle, direction);
  if (stream == nullptr) return kWaveInvalidHandle;
  if (header == nullptr || header->Data == nullptr || header->BufferLength == 0) return kWaveInvalidParam;
  // Asked after the argument checks, so a call refused for its arguments does not advance the
  // failure script. The other header calls keep the same order.
  if (const uint32_t injected = stream->InjectedResult(WaveCall::PrepareHeader)) return injected;
  // Adds the one flag and leaves the others, so preparing a header twice changes nothing.
  header->Flags.fetch_or(kWaveHeaderPrepared, std::memory_order_acq_rel);
  return kWaveOk;
}

uint32_t Unprepare(WaveDirection direction, WaveHandle handle, WaveHeader* header) {
  WaveStream* stream = FindStream(handle, direction);
  if (stream == nullptr) return kWaveInvalidHandle;
  if (header == nullptr) return kWaveInvalidParam;
  // A header the stream still holds keeps its prepared flag and must come back first, by
  // completion or a reset.
  if ((header->Flags.load(std::memory_order_acquire) & kWaveHeaderInQueue) != 0) return kWaveStillPlaying;
  if (const uint32_t injected = stream->InjectedResult(WaveCall::UnprepareHeader)) return injected;
  header->ClearFlags(kWaveHeaderPrepared);
  return kWaveOk;
}

// Checks that the header is prepared and not queued already, marks it as queued and hands it to
// the stream. The stream keeps a reference, so the header and its data must stay in place until it
// is done.
uint32_t Enqueue(WaveDirection direction, WaveHandle handle, WaveHeader* header) {
  WaveStream* stream = FindStream(handle, direction);
  if (stream == nullptr) return kWaveInvalidHandle;
  if (header == nullptr || header->Data == nullptr || header->BufferLength == 0) return kWaveInvalidParam;
  const uint32_t flags = header->Flags.load(std::memory_order_acquire);
  if ((flags & kWaveHeaderPrepared) == 0) return kWaveUnprepared;
  if ((flags & kWaveHeaderInQueue) != 0) return kWaveStillPlaying;
  const WaveCall call = direction == WaveDirection::Input ? WaveCall::AddBuffer : WaveCall::Write;
  if (const uint32_t injected = stream->InjectedResult(call)) return injected;
  // A reused input header would otherwise show the byte count of its last recording while it
  // waits.
  if (direction == WaveDirection::Input) header->BytesRecorded = 0;
  header->ClearFlags(kWaveHeaderDone);
  // Set before the stream gets the header, because the stream's thread may complete it before
  // Queue returns; set afterwards, the flag would mark a finished header as queued.
  header->Flags.fetch_or(kWaveHeaderInQueue, std::memory_order_acq_rel);
  const uint32_t result = stream->Queue(*header);
  // A refused header stays prepared, so the caller can queue it again or unprepare it.
  if (result != kWaveOk) header->ClearFlags(kWaveHeaderInQueue);
  return result;
}

uint32_t Reset(WaveDirection direction, WaveHandle handle) {
  WaveStream* stream = FindStream(handle, direction);
  if (stream == nullptr) return kWaveInvalidHandle;
  // An injected failure leaves the queue as it was: no header is returned.
  if (const uint32_t injected = stream->InjectedResult(WaveCall::Reset)) return injected;
  return stream->Reset();
}

// Our own wording of each result.
struct ErrorTextRow {
  uint32_t code;
  std::wstring_view text;
};
constexpr ErrorTextRow kErrorTexts[] = {
    {kWaveOk, L"The operation succeeded."},
    {kWaveError, L"The device reported an unspecified error."},
    {kWaveBadDeviceId, L"There is no device with that number."},
    {kWaveAllocated, L"The device is already in use."},
    {kWaveInvalidHandle, L"The device handle is not valid."},
    {kWaveNoDriver, L"No driver is loaded for the device."},
    {kWaveNoMemory, L"There is not enough memory for the operation."},
    {kWaveBadErrorNumber, L"The error number is not known."},
    {kWaveInvalidParam, L"An argument of the call is not valid."},
    {kWaveBadFormat, L"The device does not support the audio format."},
    {kWaveStillPlaying, L"The device still holds queued buffers."},
    {kWaveUnprepared, L"The buffer header is not prepared."},
};

// Copies as much of the text as fits and ends it with a null. With room for 5 characters, "The
// operation succeeded." becomes "The " and the terminator.
uint32_t ErrorText(uint32_t code, wchar_t* text, size_t chars) {
  // At least one character is needed for the terminator, and chars - 1 below would wrap at 0.
  if (text == nullptr || chars == 0) return kWaveInvalidParam;
  const auto row = std::find_if(std::begin(kErrorTexts), std::end(kErrorTexts),
                                [code](const ErrorTextRow& entry) { return entry.code == code; });
  if (row == std::end(kErrorTexts)) {
    // An unknown code leaves an empty string, so the caller's buffer is terminated in this case as
    // well.
    text[0] = L'\0';
    return kWaveBadErrorNumber;
  }
  const size_t length = std::min(row->text.size(), chars - 1);
  std::copy_n(row->text.data(), length, text);
  text[length] = L'\0';
  return kWaveOk;
}

}  // namespace

// Accepts integer samples of 8, 16, 24 or 32 bits and float samples of 32 or 64, and requires the
// derived fields to agree with the basic ones. The streams divide by BlockAlign and the loop queue
// sizes itself by AvgBytesPerSec, so a mismatch must not get past Open.
bool IsSupportedWaveFormat(const WaveFormat& format) noexcept {
  const uint32_t bits = format.BitsPerSample;
  bool sampleOk = false;
  if (format.FormatTag == kWaveTagPcm) sampleOk = bits == 8 || bits == 16 || bits == 24 || bits == 32;
  if (format.FormatTag == kWaveTagFloat) sampleOk = bits == 32 || bits == 64;
  if (!sampleOk || format.Channels == 0 || format.SamplesPerSec == 0) return false;
  // Two channels of 24 bits give 2 x 24 / 8 = 6 bytes a frame, and at 48000 frames a second
  // AvgBytesPerSec must be 288000.
  const uint32_t blockAlign = uint32_t{format.Channels} * bits / 8;
  return format.BlockAlign == blockAlign &&
         uint64_t{format.AvgBytesPerSec} == uint64_t{blockAlign} * format.SamplesPerSec;
}

uint32_t WaveInGetNumDevs() { return CurrentWaveBackend().GetNumDevs(WaveDirection::Input); }
uint32_t WaveOutGetNumDevs() { return CurrentWaveBackend().GetNumDevs(WaveDirection::Output); }

// Device queries need no open handle, so they go straight to the backend.
uint32_t WaveInGetDevCaps(uint32_t deviceId, WaveDeviceCaps& caps) {
  return CurrentWaveBackend().GetDevCaps(WaveDirection::Input, deviceId, caps);
}
uint32_t WaveOutGetDevCaps(uint32_t deviceId, WaveDeviceCaps& caps) {
  return CurrentWaveBackend().GetDevCaps(WaveDirection::Output, deviceId, caps);
}

uint32_t WaveInOpen(WaveHandle* handle, uint32_t deviceId, const WaveFormat& format, WaveCallback callback,
                    uintptr_t instance) {
  return Open(WaveDirection::Input, handle, deviceId, format, callback, instance);
}
uint32_t WaveOutOpen(WaveHandle* handle, uint32_t deviceId, const WaveFormat& format, WaveCallback callback,
                     uintptr_t instance) {
  return Open(WaveDirection::Output, handle, deviceId, format, callback, instance);
}

uint32_t WaveInClose(WaveHandle handle) { return Close(WaveDirection::Input, handle); }
uint32_t WaveOutClose(WaveHandle handle) { return Close(WaveDirection::Output, handle); }

uint32_t WaveInPrepareHeader(WaveHandle handle, WaveHeader* header) {
  return Prepare(WaveDirection::Input, handle, header);
}
uint32_t WaveOutPrepareHeader(WaveHandle handle, WaveHeader* header) {
  return Prepare(WaveDirection::Output, handle, header);
}
uint32_t WaveInUnprepareHeader(WaveHandle handle, WaveHeader* header) {
  return Unprepare(WaveDirection::Input, handle, header);
}
uint32_t WaveOutUnprepareHeader(WaveHandle handle, WaveHeader* header) {
  return Unprepare(WaveDirection::Output, handle, header);
}

uint32_t WaveInAddBuffer(WaveHandle handle, WaveHeader* header) {
  return Enqueue(WaveDirection::Input, handle, header);
}

// Headers may be added before this call; the simulated stream holds them and begins to fill them
// from here. Starting it again while it runs has no effect.
uint32_t WaveInStart(WaveHandle handle) {
  WaveStream* stream = FindStream(handle, WaveDirection::Input);
  if (stream == nullptr) return kWaveInvalidHandle;
  if (const uint32_t injected = stream->InjectedResult(WaveCall::Start)) return injected;
  return stream->Start();
}

uint32_t WaveInReset(WaveHandle handle) { return Reset(WaveDirection::Input, handle); }

uint32_t WaveOutWrite(WaveHandle handle, WaveHeader* header) {
  return Enqueue(WaveDirection::Output, handle, header);
}

uint32_t WaveOutReset(WaveHandle handle) { return Reset(WaveDirection::Output, handle); }

// Inputs and outputs share one table, so a code reads the same from either call.
uint32_t WaveInGetErrorText(uint32_t code, wchar_t* text, size_t chars) { return ErrorText(code, text, chars); }
uint32_t WaveOutGetErrorText(uint32_t code, wchar_t* text, size_t chars) { return ErrorText(code, text, chars); }

}  // namespace wave
