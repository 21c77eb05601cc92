/*
 * Runs the shared sequence check over 1 to 10000, the range below the slow test's.
 */
#include <gtest/gtest.h>

#include "support/conversion_sequence.h"

namespace media::differential {
namespace {

TEST(AudioBufferDifferentialTest, RandomSequencesFollowTheModel) { EXPECT_EQ(FirstFailingSequence(1, 10000), ""); }

}  // namespace
}  // namespace media::differential
