#pragma once
// Differential check of the run converters: the active level's run against the per-sample
// reference, on random samples in guarded, misaligned buffers.

#include <cstddef>
#include <random>
#include <string>

#include "convert/sample_format.h"

namespace convert::test_helpers {

// Empty when the run at the active level equals the reference sample for sample and touched no
// canary; otherwise a description of the first difference.
std::string DiffRunAgainstReference(SampleFormat to, SampleFormat from, size_t count, size_t dstMisalign,
                                    size_t srcMisalign, std::mt19937_64& rng);

// Converts every value of an 8-, 16- or 24-bit format to 32- and 64-bit float and back at the
// active level; the number of values that did not come back.
size_t FloatRoundTripFailures(SampleFormat narrow);

}  // namespace convert::test_helpers
