/*
 * Runs the shared sequence check over 10001 to 110000, 100000 sequences with both ends counted.
 */
#include <gtest/gtest.h>

#include "support/conversion_sequence.h"

namespace media::differential {
namespace {

TEST(AudioBufferDifferentialTest, HundredThousandMoreSequences) { EXPECT_EQ(FirstFailingSequence(10001, 110000), ""); }

}  // namespace
}  // namespace media::differential
