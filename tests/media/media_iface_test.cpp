/*
 * Checks that a media object can be asked for its other interfaces from different base pointers,
 * and that deleting it through an interface pointer runs its whole destructor. Two classes with
 * empty bodies play a plain source and a processor. The processor must give the same answers from
 * its source side and its connection point side, while the source answers null for what it is not.
 * The destructors raise a shared counter, which the second test reads after each release.
 */
#include <gtest/gtest.h>

#include <memory>

#include "media/interfaces/media_iface_base.h"
#include "media/interfaces/media_processor.h"

namespace media {
namespace {

// The objects of the first test raise this too when they go out of scope, so a test must reset it
// before counting.
int g_destroyed = 0;

// A stream channel of a media file: a source only.
class TestChannel : public IMediaSource {
 public:
  ~TestChannel() override { ++g_destroyed; }
  void GetMediaData(MediaBuffer&) override {}
  AudioCodecType SetAudioOutputType(AudioCodecType, const MediaStreamDescPtr&) override { return {}; }
  VideoCodecType SetVideoOutputType(VideoCodecType, const MediaStreamDescPtr&) override { return {}; }
  uint64_t SetFramesPerBuffer(uint64_t, const MediaStreamDescPtr&) override { return 0; }
};

// A processor as the stream graph's processors are built: one object, three views.
class TestProcessor : public IMediaProcessor {
 public:
  ~TestProcessor() override { ++g_destroyed; }
  void GetMediaData(MediaBuffer&) override {}
  AudioCodecType SetAudioOutputType(AudioCodecType, const MediaStreamDescPtr&) override { return {}; }
  VideoCodecType SetVideoOutputType(VideoCodecType, const MediaStreamDescPtr&) override { return {}; }
  uint64_t SetFramesPerBuffer(uint64_t, const MediaStreamDescPtr&) override { return 0; }
  void Clear() override {}
  void Reset() override {}
  void Connect(MediaSourcePtr) override {}
  MediaSourcePtr GetSource() const override { return nullptr; }
  void SetStreamDesc(const MediaStreamDescPtr&, MediaType) override {}
};

TEST(MediaIfaceTest, ProcessorAnswersItsQueriesFromEveryView) {
  TestProcessor processor;
  IMediaSource* source = &processor;
  IMediaConnPoint* connPoint = &processor;
  IMediaIfaceBase* base = source;

  // The same object is reached by two routes, and no answer may depend on which one was taken.
  for (IMediaIfaceBase* view : {base, static_cast<IMediaIfaceBase*>(connPoint)}) {
    EXPECT_EQ(view->AsMediaSource(), source);
    EXPECT_EQ(view->AsMediaConnPoint(), connPoint);
    EXPECT_EQ(view->AsMediaProcessor(), &processor);
    EXPECT_EQ(view->AsMediaFile(), nullptr);
    EXPECT_EQ(view->AsPositionable(), nullptr);
    EXPECT_EQ(view->AsAudioStreamDecoder(), nullptr);
  }
  // The source view's connection point and back lead to the same object.
  EXPECT_EQ(source->AsMediaConnPoint()->AsMediaSource(), source);
  EXPECT_EQ(connPoint->AsMediaSource()->AsMediaProcessor(), &processor);

  TestChannel channel;
  EXPECT_EQ(channel.AsMediaSource(), &channel);
  EXPECT_EQ(channel.AsMediaConnPoint(), nullptr);
  EXPECT_EQ(channel.AsMediaProcessor(), nullptr);
}

TEST(MediaIfaceTest, DestroyedWholeThroughAnyView) {
  g_destroyed = 0;
  std::unique_ptr<IMediaConnPoint> byConnPoint = std::make_unique<TestProcessor>();
  // Deleting through the interface reaches TestProcessor's destructor only if the interface's own
  // is virtual.
  byConnPoint.reset();
  EXPECT_EQ(g_destroyed, 1);

  auto processor = std::make_unique<TestProcessor>();
  // release() leaves the first pointer null, so the object has one owner again and is destroyed
  // once.
  std::unique_ptr<IMediaIfaceBase> byBase(processor.release()->AsMediaSource());
  byBase.reset();
  EXPECT_EQ(g_destroyed, 2);

  std::shared_ptr<IMediaSource> shared = std::make_shared<TestChannel>();
  shared.reset();
  EXPECT_EQ(g_destroyed, 3);
}

}  // namespace
}  // namespace media
