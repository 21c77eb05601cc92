#pragma once
// Silence fill in place: selected channels or a range of frames of an interleaved or planar
// block. Silence is the byte 0x80 for unsigned 8-bit samples and zero bytes for every other
// type. Stateless free functions; the caller must not share the block with another writer.

#include <cstdint>

namespace convert {

// The channels `mask` selects (bit i for channel i; channels from 32 up have no bit and stay
// as they are). False, nothing written, for an unsupported type; true otherwise.
bool SilenceInterleavedChannels(void* block, int32_t bits, bool isFloat, uint64_t frames, uint32_t channels,
                                uint32_t mask) noexcept;
bool SilencePlanarChannels(void* block, int32_t bits, bool isFloat, uint64_t frames, uint32_t channels,
                           uint32_t mask) noexcept;

// Frames firstFrame .. firstFrame + count - 1 (cut at `frames`) of every channel. Only the
// sample width (bits / 8) matters, and whether the type is unsigned 8-bit; a first frame at or
// beyond `frames` or a width below one byte does nothing.
void SilenceInterleavedFrames(void* block, int32_t bits, bool isFloat, uint64_t firstFrame, uint64_t count,
                              uint64_t frames, uint32_t channels) noexcept;
void SilencePlanarFrames(void* block, int32_t bits, bool isFloat, uint64_t firstFrame, uint64_t count,
                         uint64_t frames, uint32_t channels) noexcept;

}  // namespace convert
