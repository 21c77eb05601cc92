/*
 * Checks in which order a pipe offers a packet to its receivers, what becomes of a packet nobody
 * takes, and how long a pipe stays known to its manager. Packets count their deletion in one
 * global counter and receivers write to the fixture's journal, so a test can compare who was
 * offered a packet with whether it still exists. A key has to be registered with the manager
 * before it can add receivers to the pipe, and releasing the last key makes the manager forget the
 * pipe.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "links/packet_pipe.h"
#include "links/packet_pipe_manager.h"

namespace {

using Network::IPacketPipeReceiver;
using Network::IPacketPipeSubscriber;
using Network::Packet;
using Network::PacketPipe;
using Network::PacketPipeManager;
using Network::PacketPtr;
using Network::SharedPacketPtr;

std::atomic<int> g_deleted{0};

// A packet that counts its deletion.
class CountedPacket final : public Packet {
 public:
  explicit CountedPacket(uint8_t tag) : Packet(1) { Append(&tag, 1); }
  // The base destructor is virtual, so the count rises although the owners hold the object as a
  // plain Packet.
  ~CountedPacket() override { ++g_deleted; }
};

PacketPtr MakePacket(uint8_t tag) { return PacketPtr(new CountedPacket(tag)); }

// Records every offer under its name into a shared journal; takes packets while `takes` is set.
struct Receiver final : IPacketPipeReceiver {
  Receiver(std::string name_, std::vector<std::string>& journal_, bool takes_)
      : name(std::move(name_)), journal(journal_), takes(takes_) {}
  // Moving the packet out leaves the pipe's pointer null, which is how a receiver takes it.
  // Leaving it in place lets the walk go on to the next receiver.
  void OnPipePacket(PacketPtr& packet) override {
    journal.push_back(name);
    if (takes) taken.push_back(std::move(packet));
  }

  std::string name;
  std::vector<std::string>& journal;
  bool takes;
  std::vector<PacketPtr> taken;
};

struct Subscriber final : IPacketPipeSubscriber {
  void OnPipePacket(SharedPacketPtr) override { ++calls; }
  int calls = 0;
};

class PacketPipeTest : public ::testing::Test {
 protected:
  // The counter is global, so without this reset the deletions of one test would leak into the
  // next.
  void SetUp() override { g_deleted = 0; }

  // Pushes one packet and returns the receivers offered it, in order.
  std::vector<std::string> Push(PacketPipe& pipe, uint8_t tag = 0) {
    journal_.clear();
    PacketPtr packet = MakePacket(tag);
    pipe.Push(packet);
    // The caller's pointer is null after a push whether the packet was taken or deleted.
    EXPECT_EQ(packet, nullptr);
    return journal_;
  }

  PacketPipeManager manager_;
  std::vector<std::string> journal_;
  // Registrant keys: the addresses of these bytes.
  const char keyA_ = 0, keyB_ = 0, keyC_ = 0;
};

TEST_F(PacketPipeTest, PacketWithoutReceiverIsDeleted) {
  auto pipe = manager_.RegisterReceiver(L"audio", &keyA_);
  EXPECT_EQ(pipe->GetName(), L"audio");
  EXPECT_TRUE(Push(*pipe).empty());
  EXPECT_EQ(g_deleted, 1);
  // A temporary can be pushed as well, with the same result.
  pipe->Push(MakePacket(1));
  EXPECT_EQ(g_deleted, 2);
}

TEST_F(PacketPipeTest, FirstTakerEndsTheWalk) {
  auto pipe = manager_.RegisterReceiver(L"audio", &keyA_);
  Receiver first("first", journal_, true);
  Receiver second("second", journal_, true);
  pipe->AddReceiver(&keyA_, &first);
  pipe->AddReceiver(&keyA_, &second);

  EXPECT_EQ(Push(*pipe, 7), (std::vector<std::string>{"first"}));
  ASSERT_EQ(first.taken.size(), 1u);
  EXPECT_EQ(first.taken[0]->GetData()[0], 7);
  EXPECT_EQ(g_deleted, 0);

  first.takes = false;
  EXPECT_EQ(Push(*pipe, 8), (std::vector<std::string>{"first", "second"}));
  ASSERT_EQ(second.taken.size(), 1u);
  EXPECT_EQ(second.taken[0]->GetData()[0], 8);
  // Still 0, because packets 7 and 8 both live on in the receivers' taken lists.
  EXPECT_EQ(g_deleted, 0);

  // Left by everyone: deleted after the walk.
  second.takes = false;
  EXPECT_EQ(Push(*pipe), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(g_deleted, 1);
}

TEST_F(PacketPipeTest, UnregisteredKeysAddNothingAndSubscribersAreNotOffered) {
  auto pipe = manager_.RegisterReceiver(L"audio", &keyA_);
  Receiver stranger("stranger", journal_, true);
  Subscriber strangerSubscriber;
  // keyB_ was never registered, so this call is ignored. Otherwise the stranger would show up in
  // the journal below.
  pipe->AddReceiver(&keyB_, &stranger);
  pipe->AddSubscriber(&keyB_, &strangerSubscriber);
  Subscriber subscriber;
  pipe->AddSubscriber(&keyA_, &subscriber);

  EXPECT_TRUE(Push(*pipe).empty());
  EXPECT_EQ(g_deleted, 1);
  EXPECT_EQ(subscriber.calls, 0);
  EXPECT_EQ(strangerSubscriber.calls, 0);
}

TEST_F(PacketPipeTest, ReleasingAKeyRemovesItsEntriesAndKeepsTheOrderOfOthers) {
  auto pipe = manager_.RegisterReceiver(L"audio", &keyA_);
  EXPECT_EQ(manager_.RegisterReceiver(L"audio", &keyB_), pipe);
  Receiver a1("a1", journal_, false), b1("b1", journal_, false), a2("a2", journal_, false),
      b2("b2", journal_, false);
  pipe->AddReceiver(&keyA_, &a1);
  pipe->AddReceiver(&keyB_, &b1);
  pipe->AddReceiver(&keyA_, &a2);
  pipe->AddReceiver(&keyB_, &b2);
  // The walk follows the order of adding across all keys; it does not group receivers by key.
  EXPECT_EQ(Push(*pipe), (std::vector<std::string>{"a1", "b1", "a2", "b2"}));

  pipe->ReleaseReceiver(&keyA_);
  EXPECT_EQ(Push(*pipe), (std::vector<std::string>{"b1", "b2"}));
  // A released key is no longer registered.
  pipe->AddReceiver(&keyA_, &a1);
  EXPECT_EQ(Push(*pipe), (std::vector<std::string>{"b1", "b2"}));
}

TEST_F(PacketPipeTest, ReleasingEveryKeyErasesThePipeFromItsManager) {
  auto pipe = manager_.RegisterReceiver(L"audio", &keyA_);
  manager_.RegisterReceiver(L"audio", &keyB_);
  // Registering a key twice counts once.
  manager_.RegisterReceiver(L"audio", &keyB_);

  pipe->ReleaseReceiver(&keyA_);
  // keyB_ still holds the pipe, so the name leads to the same one.
  auto same = manager_.RegisterReceiver(L"audio", &keyC_);
  EXPECT_EQ(same, pipe);
  same->ReleaseReceiver(&keyC_);
  // One release is enough for keyB_ despite its two registrations, and as the last key it takes
  // the pipe out of the manager.
  pipe->ReleaseReceiver(&keyB_);

  auto fresh = manager_.RegisterReceiver(L"audio", &keyA_);
  // The old pipe is still held here, so a new one cannot reuse its address and the comparison is
  // meaningful.
  EXPECT_NE(fresh, pipe);
  // Other names are other pipes.
  EXPECT_NE(manager_.RegisterReceiver(L"video", &keyA_), fresh);

  // The old pipe still works for its holders and reaches only its own receivers.
  Receiver fresher("fresh", journal_, true);
  fresh->AddReceiver(&keyA_, &fresher);
  // keyB_ was released on the old pipe, so nothing is added there.
  pipe->AddReceiver(&keyB_, &fresher);
  EXPECT_TRUE(Push(*pipe).empty());
  EXPECT_EQ(Push(*fresh), (std::vector<std::string>{"fresh"}));
}

TEST_F(PacketPipeTest, StaleReleaseOnAnOldPipeKeepsTheNewPipeOfTheName) {
  auto old = manager_.RegisterReceiver(L"audio", &keyA_);
  old->ReleaseReceiver(&keyA_);
  auto fresh = manager_.RegisterReceiver(L"audio", &keyB_);
  ASSERT_NE(fresh, old);

  // The old pipe is empty; releasing on it again must not drop the new pipe's entry.
  old->ReleaseReceiver(&keyA_);
  EXPECT_EQ(manager_.RegisterReceiver(L"audio", &keyC_), fresh);
}

TEST_F(PacketPipeTest, PipesOutliveTheirManager) {
  std::shared_ptr<PacketPipe> pipe;
  {
    PacketPipeManager manager;
    pipe = manager.RegisterReceiver(L"audio", &keyA_);
  }
  Receiver receiver("r", journal_, true);
  pipe->AddReceiver(&keyA_, &receiver);
  EXPECT_EQ(Push(*pipe), (std::vector<std::string>{"r"}));
  // The manager is gone by now, so the release has to work without it.
  pipe->ReleaseReceiver(&keyA_);
  EXPECT_TRUE(Push(*pipe).empty());
  // Only the second packet is deleted; the first is still in receiver.taken.
  EXPECT_EQ(g_deleted, 1);
}

// Pushes on one thread while another joins and leaves: every packet is taken or deleted.
struct CountingTaker final : IPacketPipeReceiver {
  void OnPipePacket(PacketPtr& packet) override {
    // Taken packets are deleted here, so they count in g_deleted just like those nobody took.
    packet.reset();
    ++taken;
  }
  std::atomic<int> taken{0};
};

TEST_F(PacketPipeTest, PushRacesWithRegistration) {
  // keyA_ stays registered throughout, so the other thread's releases never empty the pipe and it
  // joins this same pipe each time.
  auto pipe = manager_.RegisterReceiver(L"audio", &keyA_);
  CountingTaker taker;
  constexpr int kPackets = 20000;
  std::atomic<bool> done{false};
  std::thread churn([&] {
    while (!done) {
      auto same = manager_.RegisterReceiver(L"audio", &keyB_);
      same->AddReceiver(&keyB_, &taker);
      same->ReleaseReceiver(&keyB_);
    }
  });
  for (int i = 0; i < kPackets; ++i) pipe->Push(MakePacket(0));
  done = true;
  // The thread uses the local taker and pipe, so it has to end before they go out of scope.
  churn.join();
  EXPECT_EQ(g_deleted, kPackets);
  // Only an upper limit holds, since the timing decides how many of the 20000 pushes find the
  // taker registered.
  EXPECT_LE(taker.taken, kPackets);
}

}  // namespace
