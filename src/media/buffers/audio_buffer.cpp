/*
 * Manages the sample memory of an audio buffer together with its format and timestamp. GetPcm
 * turns the format and the byte size into a working description, the Pcm struct, on which the
 * resizing, growing and silencing methods rely. In planar formats the plane positions depend on
 * the total size, so a resize that keeps the data has to move the planes. Methods that change the
 * size must update pcm.frames before they silence new frames.
 */
#include "media/buffers/audio_buffer.h"

#include <algorithm>
#include <cstring>

#include "convert/sample_format.h"
#include "convert/silence.h"
#include "media/audio_sample_traits.h"

namespace media {
namespace {

// Constant initialisation makes the counter ready before any dynamic initialiser can create a
// buffer.
constinit impl::UsageCounterSlot g_liveAudioBuffers("AudioBuffer");

// a x b when it fits in 64 bits.
bool Multiply(uint64_t a, uint64_t b, uint64_t& product) noexcept {
  return !__builtin_mul_overflow(a, b, &product);
}

}  // namespace

int32_t GetLiveAudioBufferCount() noexcept { return g_liveAudioBuffers.Live(); }

AudioBuffer::AudioBuffer() noexcept : _usageCount(g_liveAudioBuffers) {}

AudioBuffer::~AudioBuffer() = default;

bool AudioBuffer::GetPcm(Pcm& pcm) const noexcept {
  if (!_format || !_format->IsValid() || !_format->IsPcm()) return false;
  const AudioSampleTraits& traits = GetAudioSampleTraits(_format->GetCodecType());
  pcm.bits = traits.BitsPerSample;
  pcm.isFloat = traits.IsFloat;
  pcm.planar = traits.IsPlanar;
  pcm.channels = _format->GetNumChans();
  pcm.frameSize = _format->GetFrameSizeBytes();
  // The frame size is a 32-bit product and can wrap to 0, as 8 bytes x 536870912 channels does;
  // this test keeps the division below defined.
  if (pcm.frameSize == 0) return false;
  pcm.frames = _memory.GetSize() / pcm.frameSize;
  return true;
}

bool AudioBuffer::SetFormat(const AudioFormatPtr& format) noexcept {
  if (format && format->IsValid()) {
    _format = format;
    // The timestamp restarts at 0 in the new rate. The bytes already held stay and are now counted
    // in frames of the new format.
    _timestamp = {0, format->GetSampleFreq()};
    return true;
  }
  // A refused format leaves the previous _format in place but empties the data and resets the
  // timestamp.
  _timestamp = {};
  _memory.Resize(0);
  return false;
}

bool AudioBuffer::SetFormatAndFrames(const AudioFormatPtr& format, uint64_t frames) noexcept {
  if (!SetFormat(format)) return false;
  // Compressed data has no fixed frame size, so `frames` is ignored and the size stays.
  if (!format->IsPcm()) return true;
  uint64_t bytes = 0;
  return Multiply(frames, format->GetFrameSizeBytes(), bytes) && ResizeBytes(bytes, false);
}

bool AudioBuffer::ResizeBytes(uint64_t bytes, bool exact) noexcept {
  const uint64_t oldBytes = _memory.GetSize();
  Pcm pcm{};
  // Plane 0 never moves, so a single channel, like interleaved or empty data, needs only the plain
  // resize.
  const bool movePlanes = GetPcm(pcm) && pcm.planar && pcm.channels >= 2 && oldBytes != 0 && bytes != oldBytes;
  if (!movePlanes) return _memory.Reserve(bytes, exact) && _memory.Resize(bytes);

  // Plane c starts at c x plane size; the planes move so that each keeps its first samples.
  const uint64_t sampleBytes = pcm.frameSize / pcm.channels;
  // For 16-bit planar stereo growing from 4 to 6 frames, a plane goes from 8 to 12 bytes, and
  // plane 1 moves from offset 8 to 12.
  const uint64_t oldPlane = sampleBytes * (oldBytes / pcm.frameSize);
  const uint64_t newPlane = sampleBytes * (bytes / pcm.frameSize);
  if (bytes < oldBytes) {
    uint8_t* data = _memory.GetData();
    // Shrinking moves planes towards the start, so the lowest goes first; otherwise a plane could
    // overwrite one that has not moved yet.
    for (uint32_t c = 1; c < pcm.channels; ++c) std::memmove(data + c * newPlane, data + c * oldPlane, newPlane);
    _memory.Resize(bytes);
    // The data is consistent at its new size even when an exact reallocation fails.
    return _memory.Reserve(bytes, exact);
  }
  if (!_memory.Reserve(bytes, exact)) return false;
  uint8_t* data = _memory.GetData();
  // Growing moves planes towards the end, so the last goes first, for the same reason. The room
  // behind each plane's old samples is not silenced here.
  for (uint32_t c = pcm.channels - 1; c >= 1; --c) std::memmove(data + c * newPlane, data + c * oldPlane, oldPlane);
  return _memory.Resize(bytes);
}

bool AudioBuffer::ResizeFrames(uint64_t frames, bool exact) noexcept {
  Pcm pcm{};
  uint64_t bytes = 0;
  return GetPcm(pcm) && Multiply(frames, pcm.frameSize, bytes) && ResizeBytes(bytes, exact);
}

void AudioBuffer::SetExternal(void* data, uint64_t capacity, uint64_t size) noexcept {
  _memory.SetExternal(data, capacity, size);
}

AudioCodecType AudioBuffer::GetCodecType() const noexcept {
  return _format ? _format->GetCodecType() : AudioCodecType::Undefined;
}

uint32_t AudioBuffer::GetNumChans() const noexcept { return _format ? _format->GetNumChans() : 0; }

uint32_t AudioBuffer::GetSampleFreq() const noexcept { return _format ? _format->GetSampleFreq() : 0; }

uint64_t AudioBuffer::GetNumFrames() const noexcept {
  if (!_format || !_format->IsPcm()) return 0;
  const uint32_t frameSize = _format->GetFrameSizeBytes();
  return frameSize != 0 ? _memory.GetSize() / frameSize : 0;
}

SampleCounter AudioBuffer::GetSampleCounter() const noexcept {
  if (!_format || _format->GetSampleFreq() == 0) return {};
  return {static_cast<int64_t>(GetNumFrames()), _format->GetSampleFreq()};
}

bool AudioBuffer::IsCompressed() const noexcept { return _format && _format->IsCompressed(); }

bool AudioBuffer::IsPcm() const noexcept { return _format && _format->IsPcm(); }

bool AudioBuffer::IsValid() const noexcept { return _timestamp.Rate != 0 && _format && _format->IsValid(); }

uint8_t* AudioBuffer::GetFramePointer(uint64_t frame) noexcept {
  // Only interleaved data keeps all samples of a frame side by side, so planar formats get null.
  if (!_format || !_format->IsPcmInterleaved() || _memory.GetData() == nullptr) return nullptr;
  uint64_t offset = 0;
  if (!Multiply(frame, _format->GetFrameSizeBytes(), offset) || offset >= _memory.GetSize()) return nullptr;
  return _memory.GetData() + offset;
}

std::span<uint8_t> AudioBuffer::GetFrameSpan(uint64_t start, uint64_t count) noexcept {
  Pcm pcm{};
  uint64_t end = 0;
  uint64_t endBytes = 0;
  // Once the end in bytes is known to fit in 64 bits, the two products in the returned span cannot
  // overflow either.
  if (!GetPcm(pcm) || __builtin_add_overflow(start, count, &end) || !Multiply(end, pcm.frameSize, endBytes)) {
    return {};
  }
  if (pcm.frames < end && !_memory.Resize(endBytes)) return {};
  return {_memory.GetData() + start * pcm.frameSize, count * pcm.frameSize};
}

SampleCounter AudioBuffer::GetEndTimestamp() const noexcept {
  if (!IsPcm() || _timestamp.Rate == 0) return {};
  // The frame count is added unscaled, which fits because SetFormat gives the timestamp the
  // format's sample rate.
  return _timestamp + static_cast<int64_t>(GetNumFrames());
}

bool AudioBuffer::SizeForWrite(Pcm& pcm, uint64_t frames, bool keep) noexcept {
  uint64_t bytes = 0;
  if (!Multiply(frames, pcm.frameSize, bytes)) return false;
  const uint64_t oldFrames = pcm.frames;
  if (keep) {
    if (!ResizeBytes(bytes, false)) return false;
  } else if (!_memory.Reserve(bytes, false) || !_memory.Resize(bytes)) {
    return false;
  }
  pcm.frames = frames;
  if (keep && frames > oldFrames) SilenceFrameRange(pcm, oldFrames, frames - oldFrames);
  return true;
}

uint64_t AudioBuffer::GrowForAt(Pcm& pcm, uint64_t position, uint64_t count, bool silenceAll) noexcept {
  if (count == 0) return 0;
  const uint64_t oldFrames = pcm.frames;
  uint64_t end = 0;
  uint64_t endBytes = 0;
  const bool overflow = __builtin_add_overflow(position, count, &end);
  if (!overflow && end <= oldFrames) return count;
  if (overflow || !Multiply(end, pcm.frameSize, endBytes) || !ResizeBytes(endBytes, false)) {
    // Returns the frames that already exist from `position` on: with 10 old frames, position 8
    // gives 2 and position 12 gives 0.
    return std::max(oldFrames, position) - position;
  }
  pcm.frames = end;
  // The gap before `position` is silenced in either case, the requested range only with
  // silenceAll. With 10 old frames, position 12 and count 5, that is frames 10 to 11 or 10 to 16.
  const uint64_t silenceEnd = silenceAll ? end : position;
  if (silenceEnd > oldFrames) SilenceFrameRange(pcm, oldFrames, silenceEnd - oldFrames);
  return count;
}

// Passes pcm.frames on as the total length, so it must already hold the new frame count.
void AudioBuffer::SilenceFrameRange(const Pcm& pcm, uint64_t first, uint64_t count) noexcept {
  const auto bits = static_cast<int32_t>(pcm.bits);
  if (pcm.planar) {
    convert::SilencePlanarFrames(_memory.GetData(), bits, pcm.isFloat, first, count, pcm.frames, pcm.channels);
  } else {
    convert::SilenceInterleavedFrames(_memory.GetData(), bits, pcm.isFloat, first, count, pcm.frames, pcm.channels);
  }
}

}  // namespace media
