// The duplicate filter on the manual clock: a hit forgets the id, the id count and the window
// both forget, and an entry exactly one window old is gone.

#include <gtest/gtest.h>

#include <vector>

#include "foundation/time/clock.h"
#include "links/xchange/json_message_filter.h"

namespace Network {
namespace {

class JsonMessageFilterTest : public ::testing::Test {
 protected:
  foundation::ManualClock _clock;
  foundation::ScopedClock _useClock{_clock};
  std::shared_ptr<IJsonMessageFilter> _filter = JsonMessageFilter::Create(1000, 10);
};

TEST_F(JsonMessageFilterTest, ASecondCopyIsADuplicateAndTheHitForgetsTheId) {
  EXPECT_FALSE(_filter->IsDuplicate(7));
  _clock.AdvanceMs(999);
  EXPECT_TRUE(_filter->IsDuplicate(7));
  EXPECT_FALSE(_filter->IsDuplicate(7));
  EXPECT_TRUE(_filter->IsDuplicate(7));
}

TEST_F(JsonMessageFilterTest, TheEleventhIdForgetsTheFirst) {
  for (uint32_t id = 1; id <= 11; ++id) EXPECT_FALSE(_filter->IsDuplicate(id)) << id;
  EXPECT_FALSE(_filter->IsDuplicate(1));
  EXPECT_TRUE(_filter->IsDuplicate(11));
}

TEST_F(JsonMessageFilterTest, AnEntryOneWindowOldIsGone) {
  EXPECT_FALSE(_filter->IsDuplicate(5));
  EXPECT_FALSE(_filter->IsDuplicate(6));
  _clock.AdvanceMs(1000);
  EXPECT_FALSE(_filter->IsDuplicate(5));
  // Prune alone forgets too.
  _clock.AdvanceMs(1000);
  _filter->Prune();
  EXPECT_FALSE(_filter->IsDuplicate(5));
  EXPECT_FALSE(_filter->IsDuplicate(6));
}

// The oldest entry takes its id along even when a later arrival remembered it again: the
// forgetting follows the queue, not the latest arrival.
TEST_F(JsonMessageFilterTest, AnOldEntryForgetsItsIdEvenAfterALaterArrival) {
  EXPECT_FALSE(_filter->IsDuplicate(3));
  EXPECT_TRUE(_filter->IsDuplicate(3));
  _clock.AdvanceMs(600);
  EXPECT_FALSE(_filter->IsDuplicate(3));
  _clock.AdvanceMs(400);
  EXPECT_FALSE(_filter->IsDuplicate(3));
}

TEST_F(JsonMessageFilterTest, ClearForgetsEverything) {
  for (uint32_t id : {1u, 2u, 3u}) EXPECT_FALSE(_filter->IsDuplicate(id));
  _filter->Clear();
  for (uint32_t id : {1u, 2u, 3u}) EXPECT_FALSE(_filter->IsDuplicate(id));
}

}  // namespace
}  // namespace Network
