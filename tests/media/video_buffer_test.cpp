/*
 * Checks video buffers and the colour matrices that go with them. The buffer tests create pictures
 * from JSON formats and follow their size, timestamps, copying and live count; the matrix tests
 * compare the library's tables with known constants, with their own inverse and with values worked
 * out afresh from Kr and Kb. The matrices exist only while a LibraryInitTerm is alive, so the
 * plain TEST cases create one themselves before they read a matrix.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "foundation/environment/environment.h"
#include "media/video/colour_matrix.h"
#include "media/video/video_buffer_ptr.h"
#include "support/media_test_support.h"

namespace media {
namespace {

using VideoBufferTest = MediaLibraryTest;

VideoFormatPtr VideoFormatFromJson(std::wstring_view json) {
  auto format = std::make_shared<VideoFormat>();
  format->FromJson(ParseJson(json));
  return format;
}

// Each call builds a new format object, so buffers made from two calls have equal formats but do
// not share one.
VideoFormatPtr Hd() { return VideoFormatFromJson(LR"({"CodecType": "YUV420P", "FrameRate": [1, 25], "Width": 1920, "Height": 1080})"); }

TEST_F(VideoBufferTest, KindsOfBuffers) {
  const VideoBufferPtr frame = CreateVideoBuffer(Hd(), 3);
  ASSERT_TRUE(frame);
  // 4:2:0 stores a full luma plane and two chroma planes of a quarter each, 1.5 bytes per pixel:
  // 3110400 bytes here.
  EXPECT_EQ(frame->GetDataSize(), 1920u * 1080 * 3 / 2);
  EXPECT_EQ(frame->GetTimestamp().Value, 0);
  EXPECT_EQ(frame->GetTimestamp().Base, TimeBase(1, 25));
  // The end lies one tick after the start, since a tick of the 1/25 base is one frame long.
  EXPECT_EQ(frame->GetEndTimestamp().Value, 1);
  EXPECT_EQ(frame->GetEndTimestamp().Base, TimeBase(1, 25));
  EXPECT_EQ(frame->GetTimestampSeconds(), 0.0);
  EXPECT_TRUE(CreateVideoBuffer(Hd(), 2));
  // Kind 2 yields a buffer that holds no data yet, unlike kind 3, which has its full size at once.
  EXPECT_EQ(CreateVideoBuffer(Hd(), 2)->GetDataSize(), 0u);
  EXPECT_FALSE(CreateVideoBuffer(Hd(), 1));

  const auto h264 = std::make_shared<VideoFormat>(VideoCodecType::H264AVC, TimeBase{1, 25}, 1920, 1080);
  const VideoBufferPtr unit = CreateVideoBuffer(h264, 1);
  ASSERT_TRUE(unit);
  EXPECT_EQ(unit->GetDataSize(), 0u);
  // The kinds depend on the codec: H.264 takes 1 and refuses 3, the reverse of YUV420P above.
  EXPECT_FALSE(CreateVideoBuffer(h264, 3));
  EXPECT_TRUE(CreateVideoBuffer(h264, 7));

  // A frame rate of 0/25 is no valid time base, and kinds 0 to 4 are all refused for it.
  const VideoFormatPtr noRate = VideoFormatFromJson(LR"({"CodecType": "YUV420P", "FrameRate": [0, 25], "Width": 16, "Height": 16})");
  for (int kind = 0; kind < 5; ++kind) EXPECT_FALSE(CreateVideoBuffer(noRate, kind)) << kind;
  EXPECT_FALSE(CreateVideoBuffer(nullptr, 0));
}

TEST_F(VideoBufferTest, RefusedFormatClearsTheTime) {
  VideoBufferPtr buffer = CreateVideoBuffer(Hd(), 3);
  const VideoFormatPtr old = buffer->GetFormat();
  buffer->SetTimestamp({5, {1, 25}});
  // A default format is refused. The buffer keeps its old format object, but its timestamps and
  // data size are reset, so a caller cannot go on using the old picture after a failed SetFormat.
  EXPECT_FALSE(buffer->SetFormat(std::make_shared<VideoFormat>()));
  EXPECT_EQ(buffer->GetFormat(), old);
  EXPECT_FALSE(buffer->GetTimestamp().Base.IsValid());
  EXPECT_EQ(buffer->GetDataSize(), 0u);
  EXPECT_EQ(buffer->GetEndTimestamp().Value, 0);
  EXPECT_FALSE(buffer->GetEndTimestamp().Base.IsValid());
}

TEST_F(VideoBufferTest, CopiesBetweenPicturesOfOneSize) {
  VideoBufferPtr source = CreateVideoBuffer(Hd(), 3);
  std::memset(source->GetData(), 0x5A, source->GetDataSize());
  // The target starts with a data size of 0, so CopyFrom has to set the size as well as the bytes.
  VideoBufferPtr target = CreateVideoBuffer(Hd(), 2);
  target->CopyFrom(*source);
  ASSERT_EQ(target->GetDataSize(), source->GetDataSize());
  EXPECT_EQ(std::memcmp(target->GetData(), source->GetData(), source->GetDataSize()), 0);

  VideoBufferPtr small = CreateVideoBuffer(
      VideoFormatFromJson(LR"({"CodecType": "YUV420P", "FrameRate": [1, 25], "Width": 1280, "Height": 720})"), 3);
  const uint64_t smallSize = small->GetDataSize();
  // A picture of another size does not resize the target: it stays at 1280 x 720 x 1.5 = 1382400
  // bytes.
  small->CopyFrom(*source);
  EXPECT_EQ(small->GetDataSize(), smallSize);
}

TEST_F(VideoBufferTest, BuffersAreCountedWhileAlive) {
  // The program's environment counts the buffers; it goes again at the end of the test.
  auto environmentUser = std::make_unique<EnvironmentUser>();
  ASSERT_NE(GetEnvironment(environmentUser.get()), nullptr);
  // Counts are compared with this starting value, so buffers alive elsewhere do not matter.
  const int32_t before = GetLiveVideoBufferCount();
  {
    VideoBufferPtr first = CreateVideoBuffer(Hd(), 2);
    EXPECT_EQ(GetLiveVideoBufferCount(), before + 1);
    VideoBufferPtr copy = first;
    EXPECT_EQ(GetLiveVideoBufferCount(), before + 1);
    // The copied pointer shares the buffer, so dropping the first one destroys nothing; the count
    // falls when `copy` leaves the scope.
    first.reset();
    EXPECT_EQ(GetLiveVideoBufferCount(), before + 1);
  }
  EXPECT_EQ(GetLiveVideoBufferCount(), before);
}

TEST(ColourMatrixTest, StandardMatricesExistWhileTheLibraryRuns) {
  // This must come before the library object below, and it holds only if no other user has the
  // library running.
  EXPECT_EQ(GetColourMatrix(ColourMatrixKind::BT601), nullptr);
  const impl::LibraryInitTerm library;
  const YCbCrColourMatrix* bt601 = GetColourMatrix(ColourMatrixKind::BT601);
  ASSERT_NE(bt601, nullptr);
  // 0.299 * 219 * 65536 / 255 is 16828.87, so the expected value shows truncation; rounding would
  // give 16829.
  EXPECT_EQ(bt601->ForwardFixed[0][0], 16828);
  EXPECT_EQ(bt601->ForwardFixed[0][1], 33038);
  EXPECT_EQ(bt601->ForwardFixed[0][2], 6416);
  EXPECT_EQ(bt601->BlackOffset, 16);
  const YCbCrColourMatrix* jpeg = GetColourMatrix(ColourMatrixKind::JPEG);
  EXPECT_EQ(jpeg->LumaRange, 255);
  EXPECT_DOUBLE_EQ(GetColourMatrix(ColourMatrixKind::BT709)->Kr, 0.2126);
  EXPECT_DOUBLE_EQ(GetColourMatrix(ColourMatrixKind::BT2020)->Kb, 0.0593);
  // The inverse undoes the forward matrix.
  for (const ColourMatrixKind kind :
       {ColourMatrixKind::BT601, ColourMatrixKind::BT709, ColourMatrixKind::BT2020, ColourMatrixKind::JPEG}) {
    const YCbCrColourMatrix& m = *GetColourMatrix(kind);
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) {
        double product = 0;
        // Element (r, c) of Inverse times Forward, which should be the identity. This covers the
        // floating-point matrices; the fixed-point ones are checked in the next test.
        for (int k = 0; k < 3; ++k) product += m.Inverse[r][k] * m.Forward[k][c];
        EXPECT_NEAR(product, r == c ? 1.0 : 0.0, 1e-12);
      }
    }
  }
}

// Each fixed-point element is its coefficient times the exact scale, truncated toward zero; the
// coefficients come from Kr and Kb here (the inverse in its closed form), not from the matrix.
TEST(ColourMatrixTest, FixedPointElementsFollowTheExactScale) {
  const impl::LibraryInitTerm library;
  struct Case {
    ColourMatrixKind kind;
    double kr;
    double kb;
    double lumaRange;
    double chromaRange;
  };
  const Case cases[] = {
      {ColourMatrixKind::BT601, 0.299, 0.114, 219, 224},
      {ColourMatrixKind::BT709, 0.2126, 0.0722, 219, 224},
      {ColourMatrixKind::BT2020, 0.2627, 0.0593, 219, 224},
      {ColourMatrixKind::JPEG, 0.299, 0.114, 255, 255},
  };
  for (const Case& c : cases) {
    const double kr = c.kr;
    const double kb = c.kb;
    // The three luma weights add up to 1, so green takes what red and blue leave.
    const double kg = 1 - kr - kb;
    // Cb is (B - Y) / (2 (1 - Kb)) and Cr is (R - Y) / (2 (1 - Kr)), which makes the weight of B
    // in Cb and of R in Cr exactly 0.5.
    const double forward[3][3] = {{kr, kg, kb},
                                  {-kr / (2 * (1 - kb)), -kg / (2 * (1 - kb)), 0.5},
                                  {0.5, -kg / (2 * (1 - kr)), -kb / (2 * (1 - kr))}};
    // R = Y + 2 (1 - Kr) Cr, B = Y + 2 (1 - Kb) Cb, and G from Y = Kr R + Kg G + Kb B.
    const double inverse[3][3] = {{1, 0, 2 * (1 - kr)},
                                  {1, -2 * kb * (1 - kb) / kg, -2 * kr * (1 - kr) / kg},
                                  {1, 2 * (1 - kb), 0}};
    const double ranges[3] = {c.lumaRange, c.chromaRange, c.chromaRange};
    const YCbCrColourMatrix& m = *GetColourMatrix(c.kind);
    for (int r = 0; r < 3; ++r) {
      for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(testing::Message() << "matrix " << static_cast<int>(c.kind) << " row " << r << " column " << k);
        // The forward matrix produces Y, Cb and Cr, so the range goes by row. Truncation toward
        // zero matters for negative elements: the first Cb element of BT601 is -9713.94 and
        // becomes -9713, not -9714.
        EXPECT_EQ(m.ForwardFixed[r][k], std::trunc(forward[r][k] * ranges[r] * 65536 / 255));
        // The inverse takes Y, Cb and Cr as input, so the range goes by column and divides: the
        // luma factor of BT601 is 255 * 65536 / 219, cut to 76309.
        EXPECT_EQ(m.InverseFixed[r][k], std::trunc(inverse[r][k] * 255 * 65536 / ranges[k]));
      }
    }
  }
}

}  // namespace
}  // namespace media
