// The sliding median against a sorted copy of the window, and the cases the ratio control
// depends on.
#include "media/dsp/median_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <vector>

namespace dsp {
namespace {

double SortedMedian(const std::deque<double>& window) {
  if (window.empty()) return 0;
  std::vector<double> sorted(window.begin(), window.end());
  std::sort(sorted.begin(), sorted.end());
  const size_t k = sorted.size();
  return k % 2 == 1 ? sorted[k / 2] : (sorted[k / 2 - 1] + sorted[k / 2]) / 2;
}

TEST(MedianFilterTest, SmallWindows) {
  MedianFilter<double> filter;
  EXPECT_EQ(filter.Median(), 0.0);
  filter.Push(5.0);  // a window of 0 keeps nothing
  EXPECT_EQ(filter.Median(), 0.0);

  filter.Reset(10);
  EXPECT_EQ(filter.Median(), 0.0);
  for (const double x : {3.0, 1.0, 2.0}) filter.Push(x);
  EXPECT_EQ(filter.Median(), 2.0);
  filter.Push(4.0);
  EXPECT_EQ(filter.Median(), 2.5);

  filter.Reset(100, 1.0);
  EXPECT_EQ(filter.GetCount(), 100u);
  for (int i = 0; i < 49; ++i) filter.Push(1.1);
  EXPECT_EQ(filter.Median(), 1.0);
  filter.Push(1.1);
  EXPECT_DOUBLE_EQ(filter.Median(), 1.05);
  filter.Refill(7.0);
  EXPECT_EQ(filter.Median(), 7.0);
  EXPECT_EQ(filter.GetCount(), 100u);
}

// Random values with many repeats, in windows from 1 to 100, with refills on the way: after every
// push the median equals that of the sorted window.
TEST(MedianFilterTest, AgreesWithASortedWindow) {
  std::mt19937 rng(116);
  for (const uint32_t size : {1u, 2u, 3u, 4u, 10u, 11u, 100u}) {
    for (const bool startFull : {false, true}) {
      MedianFilter<double> filter;
      std::deque<double> window;
      if (startFull) {
        filter.Reset(size, 0.5);
        window.assign(size, 0.5);
      } else {
        filter.Reset(size);
      }
      for (int i = 0; i < 3000; ++i) {
        if (i % 997 == 996) {
          filter.Refill(-1.0);
          std::fill(window.begin(), window.end(), -1.0);
        }
        const double x = rng() % 3 == 0 ? double(rng() % 5) : std::uniform_real_distribution<double>(-10, 10)(rng);
        filter.Push(x);
        window.push_back(x);
        if (window.size() > size) window.pop_front();
        ASSERT_EQ(filter.Median(), SortedMedian(window)) << "window " << size << ", push " << i;
      }
    }
  }
}

}  // namespace
}  // namespace dsp
