/*
 * Checks the run converter in two ways at whichever level is active: against the one-sample
 * reference on random input, and by sending every value of a narrow integer format through both
 * float types. Neither function sets the level, so callers force it first. Results are compared as
 * bytes, which makes NaN patterns and the sign of zero count.
 */
#include "support/differential.h"

#include <cstring>
#include <vector>

#include "convert/sample_run.h"
#include "support/convert_test_support.h"

namespace convert::test_helpers {

std::string DiffRunAgainstReference(SampleFormat to, SampleFormat from, size_t count, size_t dstMisalign,
                                    size_t srcMisalign, std::mt19937_64& rng) {
  const size_t inBytes = BytesPerSample(from);
  const size_t outBytes = BytesPerSample(to);
  // This copy stays outside the converter's reach. It later shows whether the source was changed,
  // and it feeds the reference.
  const std::vector<uint8_t> samples = RandomSamples(from, count, rng);
  GuardedBuffer src(samples.size(), srcMisalign);
  if (!samples.empty()) std::memcpy(src.data(), samples.data(), samples.size());
  GuardedBuffer dst(count * outBytes, dstMisalign);
  ConvertSampleRun(dst.data(), to, src.data(), from, count);

  const std::string pair = std::string(Name(from)) + "->" + Name(to) + " count " + std::to_string(count);
  // Stray writes are reported before wrong samples.
  if (!dst.CanariesIntact() || !src.CanariesIntact()) return pair + ": canary overwritten";
  if (!samples.empty() && std::memcmp(src.data(), samples.data(), samples.size()) != 0) {
    return pair + ": source changed";
  }
  std::vector<uint8_t> expected(outBytes);
  for (size_t i = 0; i < count; ++i) {
    ConvertSampleReference(expected.data(), to, samples.data() + i * inBytes, from);
    if (std::memcmp(expected.data(), dst.data() + i * outBytes, outBytes) != 0) {
      return pair + ": sample " + std::to_string(i) + " differs";
    }
  }
  return {};
}

size_t FloatRoundTripFailures(SampleFormat narrow) {
  const size_t width = BytesPerSample(narrow);
  // The count is 2 to the number of bits, so 24-bit input needs 16777216 samples of 3 bytes; wider
  // formats are out of reach.
  const size_t count = size_t{1} << (width * 8);
  std::vector<uint8_t> all(count * width);
  for (size_t v = 0; v < count; ++v) {
    // Writes v lowest byte first, so 0x1234 in 16 bits is stored as 34 12.
    for (size_t b = 0; b < width; ++b) all[v * width + b] = static_cast<uint8_t>(v >> (8 * b));
  }
  size_t failures = 0;
  for (const SampleFormat wide : {SampleFormat::Float32, SampleFormat::Float64}) {
    std::vector<uint8_t> asFloat(count * BytesPerSample(wide));
    std::vector<uint8_t> back(all.size());
    ConvertSampleRun(asFloat.data(), wide, all.data(), narrow, count);
    ConvertSampleRun(back.data(), narrow, asFloat.data(), wide, count);
    // A value that fails through both float types is counted twice.
    for (size_t v = 0; v < count; ++v) failures += std::memcmp(&back[v * width], &all[v * width], width) != 0;
  }
  return failures;
}

}  // namespace convert::test_helpers
