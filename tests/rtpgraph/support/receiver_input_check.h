#pragma once
// Arbitrary bytes as datagrams into an RTP stretch receiver over a packet pipe, shared by the
// seeded mutation test and the libFuzzer target. Returns an empty text when every property
// holds, else what failed.

#include <string>
#include <string_view>

namespace test_support {

// Byte 0 picks the stream, modulo 9: through a bypass buffer PCM 16-bit stereo, PCM 24-bit
// stereo at protocol version 1, Opus stereo 20 ms, compressed PCM stereo 20 ms, G.726, Opus with
// a fixed payload type; through a soxr buffer PCM 16-bit stereo resampled on push, the same
// resampled on pull, Opus stereo 20 ms resampled on push. The rest is datagrams, each after a
// two-byte length (high byte first). After every datagram the playback side reads 5 ms.
// Properties: nothing crashes, the buffer never holds more than its size, and every sample read
// is finite and within [-2, 2].
std::string CheckReceiverInput(std::string_view bytes);

}  // namespace test_support
