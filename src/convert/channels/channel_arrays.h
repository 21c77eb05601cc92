#pragma once
// Moving audio between one array per channel and a block holding all channels, interleaved or
// planar, converting the sample type. A null array skips its channel (a read writes nothing for
// it, a write leaves the block's channel as it is). `arrayOffset` counts samples of the array
// type; `startFrame` is a frame of the block; a planar block's plane c starts at sample
// c x framesPerPlane. Stateless free functions; any thread.

#include <cstdint>

namespace convert {

// Writes: false, nothing written, when the block's type or the arrays' type is unsupported;
// true otherwise, also when there is nothing to move (null block or list, zero channels or count).
bool WriteChannelsToInterleaved(void* block, int32_t blockBits, bool blockFloat, uint64_t startFrame,
                                const void* const* arrays, int32_t arrayBits, bool arrayFloat, uint64_t arrayOffset,
                                uint64_t count, uint32_t channels) noexcept;
bool WriteChannelsToPlanar(void* block, int32_t blockBits, bool blockFloat, uint64_t startFrame,
                           const void* const* arrays, int32_t arrayBits, bool arrayFloat, uint64_t arrayOffset,
                           uint64_t count, uint32_t channels, uint64_t framesPerPlane) noexcept;

// Reads: false, nothing written, when the arrays' type or the block's type is unsupported;
// true otherwise.
bool ReadInterleavedToChannels(void* const* arrays, int32_t arrayBits, bool arrayFloat, uint64_t arrayOffset,
                               const void* block, int32_t blockBits, bool blockFloat, uint64_t startFrame,
                               uint64_t count, uint32_t channels) noexcept;
bool ReadPlanarToChannels(void* const* arrays, int32_t arrayBits, bool arrayFloat, uint64_t arrayOffset,
                          const void* block, int32_t blockBits, bool blockFloat, uint64_t startFrame, uint64_t count,
                          uint32_t channels, uint64_t framesPerPlane) noexcept;
bool ReadInterleavedToChannelsFloat32(float* const* arrays, uint64_t arrayOffset, const void* block,
                                      int32_t blockBits, bool blockFloat, uint64_t startFrame, uint64_t count,
                                      uint32_t channels) noexcept;
bool ReadPlanarToChannelsFloat32(float* const* arrays, uint64_t arrayOffset, const void* block, int32_t blockBits,
                                 bool blockFloat, uint64_t startFrame, uint64_t count, uint32_t channels,
                                 uint64_t framesPerPlane) noexcept;

}  // namespace convert
