// The rate-ratio meter: slots, the window, trimming, and the degenerate set-ups.
#include "media/dsp/rate_ratio_meter.h"

#include <gtest/gtest.h>

namespace dsp {
namespace {

TEST(RateRatioMeterTest, SlotClosesOnTheFirstPushPastItsLength) {
  RateRatioMeter meter;
  meter.Init(48000, 48000 * 1000, 4800);
  EXPECT_EQ(meter.GetCapacity(), 10010u);
  EXPECT_EQ(meter.GetRatio(), 1.0);
  EXPECT_FALSE(meter.AddCounted(500));  // before any reference frames: not counted
  EXPECT_FALSE(meter.Push(480));         // opens the slot
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(meter.AddCounted(480));
  for (int i = 0; i < 9; ++i) EXPECT_FALSE(meter.Push(480));  // 4800 reference frames
  EXPECT_FALSE(meter.Push(0));
  EXPECT_EQ(meter.GetRatio(), 1.0);  // nothing closed yet
  EXPECT_TRUE(meter.Push(480));
  EXPECT_EQ(meter.GetRatio(), 1.0);  // 4800 / 4800, the 500 left out
  EXPECT_EQ(meter.GetStoredSlots(), 1u);
  EXPECT_EQ(meter.GetNominal(), 48000u);

  // A slot needs measured frames: reference frames alone keep it open.
  for (int i = 0; i < 30; ++i) EXPECT_FALSE(meter.Push(480));
  EXPECT_FALSE(meter.AddCounted(14880));  // completes the measured side but closes nothing
  EXPECT_TRUE(meter.Push(480));
  EXPECT_DOUBLE_EQ(meter.GetRatio(), (4800.0 + 14880.0) / (4800.0 + 480.0 * 31));

  meter.Reset();
  EXPECT_EQ(meter.GetRatio(), 1.0);
  EXPECT_EQ(meter.GetStoredSlots(), 0u);
  EXPECT_EQ(meter.GetCapacity(), 10010u);
}

TEST(RateRatioMeterTest, WindowFollowsARateOnePercentHigh) {
  // Slots of 100 ms over a 2 s window: the ratio settles at the measured side's rate, and once
  // that rate changes the old slots leave the window.
  RateRatioMeter meter;
  meter.Init(48000, 96000, 4800);
  EXPECT_EQ(meter.GetCapacity(), 30u);
  uint64_t closed = 0;
  for (int i = 0; i < 1000; ++i) {
    meter.AddCounted(485);  // 480 * 1.0104..
    closed += meter.Push(480);
  }
  EXPECT_GT(closed, 90u);
  EXPECT_NEAR(meter.GetRatio(), 485.0 / 480.0, 1e-9);
  EXPECT_LE(meter.GetStoredSlots(), 96000u / 4800 + 2);

  for (int i = 0; i < 1000; ++i) {
    meter.AddCounted(i % 5 == 0 ? 484 : 485);  // 484.8 on average: 1 % above 480
    meter.Push(480);
  }
  EXPECT_NEAR(meter.GetRatio(), 1.01, 1e-9);
  EXPECT_LE(meter.GetStoredSlots(), 22u);
}

TEST(RateRatioMeterTest, DegenerateSetUpsKeepCounting) {
  // Window 0: no ring; slots still close and add to the sums, nothing is trimmed.
  RateRatioMeter noWindow;
  noWindow.Init(48000, 0, 4800);
  EXPECT_EQ(noWindow.GetCapacity(), 0u);
  for (int i = 0; i < 100; ++i) {
    noWindow.AddCounted(i < 50 ? 500 : 400);
    noWindow.Push(480);
  }
  EXPECT_EQ(noWindow.GetStoredSlots(), 0u);
  // Nine slots of ten pushes; the first add came before any reference frames.
  EXPECT_NEAR(noWindow.GetRatio(), (500.0 * 49 + 400.0 * 41) / (480.0 * 90), 1e-12);

  // Slot length 0: no ring either, and every push with measured frames closes a slot.
  RateRatioMeter noSlots;
  noSlots.Init(48000, 48000, 0);
  EXPECT_EQ(noSlots.GetCapacity(), 0u);
  noSlots.Push(100);
  noSlots.AddCounted(101);
  EXPECT_TRUE(noSlots.Push(100));
  EXPECT_NEAR(noSlots.GetRatio(), 1.01, 1e-12);
}

}  // namespace
}  // namespace dsp
