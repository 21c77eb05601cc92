#pragma once
// Random sequences of audio buffer conversions checked against a naive per-sample model of the
// buffer's contents (buffer_model.h). New buffer memory is filled with 0xCD, so a byte an
// operation claims to have written but did not shows up; caller destinations are filled with
// 0xCD too, so a write outside what the operation reports shows up as well.

#include <cstdint>
#include <string>

namespace media::differential {

// Runs the sequences of seeds first .. last, each a buffer of random type, layout and channel
// count and up to six random operations. Empty when every buffer followed the model throughout;
// otherwise the first failing seed, its first difference and the operations that led to it.
std::string FirstFailingSequence(uint64_t first, uint64_t last);

}  // namespace media::differential
