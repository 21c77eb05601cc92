// The sample ring: growth, unwrapping, wrapped reads and writes, and what it refuses.
#include "rtpgraph/stretch_buffer/ring_buffer.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using Samples = std::vector<float>;

// What a case leaves behind: the ring's shape and contents, the counts its calls returned, the
// pieces a generator was asked for and what a read or pop copied.
struct Outcome {
  // Compared exactly, so a case also pins how far the ring grows, not just that it does.
  uint64_t capacity = 0;
  // The index of the oldest stored sample. It tells a ring that was unwrapped (0) from one left in
  // place.
  uint64_t head = 0;
  // The stored samples from oldest to newest, wherever they lie in the storage.
  Samples contents;
  std::vector<uint64_t> results;
  std::vector<std::vector<uint64_t>> pieces;  // {count, offset}
  Samples copied;
  // Compares member by member, so a field added here takes part in every case without further
  // code.
  bool operator==(const Outcome&) const = default;
};

// A ring of capacity 4 holding a, b, c from head 3 (a at index 3, b at 0, c at 1).
void Wrapped(RingBuffer& ring) {
  // The three fillers occupy indexes 0 to 2 and popping them moves the head to 3. This relies on a
  // ring that is emptied by a pop keeping its head instead of going back to 0.
  const Samples filler = {9, 9, 9};
  const Samples abc = {1, 2, 3};
  ring.Reserve(4);
  ring.Push(filler.data(), 3);
  Samples sink(3);
  ring.Pop(sink.data(), 3);
  ring.Push(abc.data(), 3);
}

// Appends with a generator that writes 100 plus each sample's position within the push and
// records every call.
void Generate(RingBuffer& ring, Outcome& out, uint64_t samples) {
  ring.PushGenerated(
      [&](float* destination, uint64_t count, uint64_t offset) {
        out.pieces.push_back({count, offset});
        // The value is built from the offset, so a piece that is given a wrong offset or lands in
        // the wrong place shows up in the contents.
        for (uint64_t i = 0; i < count; ++i) destination[i] = float(100 + offset + i);
      },
      samples);
}

TEST(RingBufferTest, Cases) {
  struct Case {
    const char* what;
    std::function<void(RingBuffer&, Outcome&)> act;
    // The braces below fill it in the order of the fields: capacity, head, contents, results,
    // pieces, copied.
    Outcome expected;
  };
  const Samples five = {1, 2, 3, 4, 5};
  const std::vector<Case> cases = {
      {"reserve unwraps a wrapped ring; a read past the end copies what there is",
       [](RingBuffer& ring, Outcome& out) {
         Wrapped(ring);
         ring.Reserve(8);
         out.copied.resize(5);
         // Five samples are asked for from position 1 of three stored ones, so two are copied.
         out.results.push_back(ring.Read(out.copied.data(), 1, 5));
         // Cuts off the untouched tail, which would otherwise take part in the comparison.
         out.copied.resize(out.results.back());
       },
       {8, 0, {1, 2, 3}, {2}, {}, {2, 3}}},
      {"reserve keeps a ring that does not wrap in place",
       [&](RingBuffer& ring, Outcome&) {
         ring.Reserve(8);
         ring.Push(five.data(), 5);
         Samples sink(2);
         ring.Pop(sink.data(), 2);
         // The samples lie in one run at indexes 2 to 4, so the head stays at 2 in the larger
         // storage.
         ring.Reserve(16);
       },
       {16, 2, {3, 4, 5}, {}, {}, {}}},
      {"a push grows the ring and never overwrites",
       [&](RingBuffer& ring, Outcome&) {
         ring.Reserve(4);
         // The ring grows to the 5 samples needed and no further.
         ring.Push(five.data(), 5);
       },
       {5, 0, {1, 2, 3, 4, 5}, {}, {}, {}}},
      {"a wrapped push grows through an unwrap",
       [&](RingBuffer& ring, Outcome&) {
         Wrapped(ring);
         // Three stored and two new samples exceed 4, so the ring grows to 5 and the head moves
         // from 3 to 0.
         ring.Push(five.data(), 2);
       },
       {5, 0, {1, 2, 3, 1, 2}, {}, {}, {}}},
      {"a push of nothing or from nowhere changes nothing",
       [&](RingBuffer& ring, Outcome&) {
         Wrapped(ring);
         ring.Push(five.data(), 0);
         ring.Push(nullptr, 3);
       },
       {4, 3, {1, 2, 3}, {}, {}, {}}},
      {"a pop takes what there is, then nothing",
       [&](RingBuffer& ring, Outcome& out) {
         Wrapped(ring);
         out.copied.assign(5, 0);
         // Three samples go and the head moves from 3 to (3 + 3) % 4 = 2, where it stays through
         // the second, empty pop.
         out.results.push_back(ring.Pop(out.copied.data(), 5));
         out.results.push_back(ring.Pop(out.copied.data(), 5));
         out.copied.resize(3);
       },
       {4, 2, {}, {3, 0}, {}, {1, 2, 3}}},
      {"reads outside the stored samples copy nothing",
       [&](RingBuffer& ring, Outcome& out) {
         Wrapped(ring);
         Samples sink(4);
         // Positions 0 to 2 are stored, so 3 is the first one past the end.
         out.results.push_back(ring.Read(sink.data(), 3, 1));
         out.results.push_back(ring.Read(sink.data(), 0, 0));
         out.results.push_back(ring.Read(nullptr, 0, 1));
         RingBuffer empty;
         out.results.push_back(empty.Read(sink.data(), 0, 1));
         out.results.push_back(empty.Pop(sink.data(), 1));
       },
       {4, 3, {1, 2, 3}, {0, 0, 0, 0, 0}, {}, {}}},
      {"a generated push across the end of the storage comes in two pieces",
       [&](RingBuffer& ring, Outcome& out) {
         ring.Reserve(8);
         const Samples seven = {9, 9, 9, 9, 1, 2, 3};
         ring.Push(seven.data(), 7);
         // One free place is left at index 7, then the storage starts over. Four samples therefore
         // split into one at offset 0 and three at offset 1.
         ring.Drop(4);  // 1, 2, 3 at indexes 4 to 6
         Generate(ring, out, 4);
       },
       {8, 4, {1, 2, 3, 100, 101, 102, 103}, {}, {{1, 0}, {3, 1}}, {}}},
      {"a generated push that needs room unwraps first and comes in one piece",
       [&](RingBuffer& ring, Outcome& out) {
         Wrapped(ring);
         // Six samples do not fit in 4. Growing moves the stored ones to indexes 0 to 2, which
         // leaves 3 to 5 as a single run.
         Generate(ring, out, 3);
       },
       {6, 0, {1, 2, 3, 100, 101, 102}, {}, {{3, 0}}, {}}},
      {"a drop wraps the head and never removes more than is stored",
       [&](RingBuffer& ring, Outcome&) {
         Wrapped(ring);
         // The head goes from 3 to (3 + 2) % 4 = 1, where the value 3 lies; the next push lands at
         // index 2.
         ring.Drop(2);
         ring.Push(five.data(), 1);
         ring.Drop(0);
         RingBuffer other;
         // Nothing is stored, so the count must stay 0 rather than go below it.
         other.Drop(3);
         EXPECT_EQ(other.GetCount(), 0u);
       },
       {4, 1, {3, 1}, {}, {}, {}}},
      {"dropping everything and more leaves an empty ring",
       [&](RingBuffer& ring, Outcome&) {
         Wrapped(ring);
         ring.Drop(10);
       },
       {4, 2, {}, {}, {}, {}}},
      {"clearing leaves no storage; the ring grows again",
       [&](RingBuffer& ring, Outcome&) {
         Wrapped(ring);
         ring.Clear();
         EXPECT_EQ(ring.GetCapacity(), 0u);
         // With no storage left, the push has to allocate again: room for exactly two samples,
         // from head 0.
         ring.Push(five.data(), 2);
       },
       {2, 0, {1, 2}, {}, {}, {}}},
  };
  for (const Case& c : cases) {
    RingBuffer ring;
    Outcome out;
    c.act(ring, out);
    // Taken before the contents are read back, so they show the state that the case itself left.
    out.capacity = ring.GetCapacity();
    out.head = ring.GetHead();
    out.contents.resize(ring.GetCount());
    // An empty vector may have no data pointer to hand over, and there would be nothing to read.
    if (!out.contents.empty()) {
      EXPECT_EQ(ring.Read(out.contents.data(), 0, ring.GetCount()), ring.GetCount()) << c.what;
    }
    EXPECT_EQ(out, c.expected) << c.what;
  }
}

}  // namespace
