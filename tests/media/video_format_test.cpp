/*
 * Checks how raw and compressed video formats are named, measured, printed and stored. A small
 * helper turns JSON text into format objects, and the tests compare the rounded picture size, the
 * layout of the planes, the frame size and the printed text with figures worked out by hand.
 * Looking up names depends on the library being started, so the test of names starts it partway
 * through, while the tests of whole formats share a fixture. The plane and component descriptions
 * of a codec are checked directly, without a format object.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/json/json_value.h"
#include "media/codecs/mpeg/mpeg_audio_codec_parameters.h"
#include "media/video/pixel_format_descriptor.h"
#include "media/video/video_format.h"
#include "support/media_test_support.h"

namespace media {
namespace {

using VideoFormatTest = MediaLibraryTest;

// A failed read is recorded without ending the test, and the format is returned either way.
// Success does not mean a usable format: an unknown codec name also reads successfully and gives
// Undefined.
VideoFormat ReadVideoFormat(std::wstring_view json) {
  VideoFormat format;
  EXPECT_TRUE(format.FromJson(ParseJson(json)));
  return format;
}

TEST(VideoTypesTest, NamesFollowTheLibrary) {
  EXPECT_EQ(GetVideoCodecTypeName(VideoCodecType::YUV420P), L"Undefined");  // not started
  EXPECT_EQ(GetVideoCodecTypeByName(L"YUV420P"), VideoCodecType::Undefined);
  // The order matters: the two checks above need the library not yet started, where even a correct
  // name finds nothing. The lookups below need this object alive.
  const impl::LibraryInitTerm library;
  EXPECT_EQ(GetVideoCodecTypeName(VideoCodecType::YUV420NV21), L"YUV420NV21");
  // Once the library is started, a value outside the enumeration has an empty name, not
  // "Undefined".
  EXPECT_EQ(GetVideoCodecTypeName(static_cast<VideoCodecType>(18)), L"");
  EXPECT_EQ(GetVideoCodecTypeByName(L"H265HEVC"), VideoCodecType::H265HEVC);
  // Names match by exact case, so the lower-case spelling is not found.
  EXPECT_EQ(GetVideoCodecTypeByName(L"yuv420p"), VideoCodecType::Undefined);
  EXPECT_EQ(GetVideoColorSpaceName(VideoColorSpace::SMPTE240), L"SMPTE240");
  EXPECT_EQ(GetChromaSubsamplingByName(L"4:1:0"), ChromaSubsampling::Cs410);
  EXPECT_EQ(GetPlaneComponentName(PlaneComponent::YCbCrY), L"YCbCrY");
  EXPECT_EQ(GetPlaneArrangementByName(L"TwoLines"), PlaneArrangement::TwoLines);
  EXPECT_TRUE(IsRawVideoCodecType(VideoCodecType::YUV420NV12));
  EXPECT_FALSE(IsRawVideoCodecType(VideoCodecType::MPEG2));
  EXPECT_TRUE(IsCompressedVideoCodecType(VideoCodecType::VC_OTHER));
  EXPECT_FALSE(IsValidVideoCodecType(static_cast<VideoCodecType>(18)));
  EXPECT_TRUE(IsRgbVideoCodecType(VideoCodecType::RGBA32));
  EXPECT_TRUE(IsYuvVideoCodecType(VideoCodecType::YUYV422));
}

TEST(PixelFormatDescriptorTest, DescribesPlanesAndComponents) {
  const PixelFormatDescriptor& nv21 = GetPixelFormatDescriptor(VideoCodecType::YUV420NV21);
  EXPECT_EQ(nv21.Planes, 2);
  EXPECT_EQ(nv21.Plane[1].Content, PlaneComponent::CbCr);
  EXPECT_EQ(nv21.Plane[1].BytesPerElement, 2);
  // Component order and byte order differ here: component 1 is Cb but sits at byte 1 of each
  // two-byte element, while component 2 comes first at byte 0.
  EXPECT_EQ(nv21.Component[1].Component, PlaneComponent::Cb);
  EXPECT_EQ(nv21.Component[1].Offset, 1);
  EXPECT_EQ(nv21.Component[2].Offset, 0);
  const PixelFormatDescriptor& bgra = GetPixelFormatDescriptor(VideoCodecType::BGRA32);
  EXPECT_EQ(bgra.Components, 4);
  EXPECT_EQ(bgra.Component[3].Component, PlaneComponent::A);
  EXPECT_EQ(bgra.Component[3].Offset, 3);
  EXPECT_EQ(GetPixelFormatDescriptor(VideoCodecType::YUV411P).Plane[2].HorizontalDivisor, 4);
  // A compressed codec still has a descriptor, but one with no planes.
  EXPECT_EQ(GetPixelFormatDescriptor(VideoCodecType::H264AVC).Planes, 0);
}

TEST_F(VideoFormatTest, RawFormatsKnowTheirPlanes) {
  // The odd size is deliberate: 4:2:0 halves both directions, so 1919x1079 is rounded up to
  // 1920x1080 before the planes are laid out. The frame rate is given as the time of one frame, so
  // [1, 25] means 25 Hz.
  const VideoFormat yuv = ReadVideoFormat(
      LR"({"CodecType": "YUV420P", "FrameRate": [1, 25], "Width": 1919, "Height": 1079, "ColorsSp": "BT_709"})");
  EXPECT_EQ(yuv.GetWidth(), 1920u);
  EXPECT_EQ(yuv.GetHeight(), 1080u);
  ASSERT_EQ(yuv.GetPlaneCount(), 3u);
  const auto& planes = yuv.GetPlanes();
  EXPECT_EQ(planes[0].Width, 1920u);
  EXPECT_EQ(planes[0].Height, 1080u);
  EXPECT_EQ(planes[0].Stride, 1920u);
  EXPECT_EQ(planes[0].Size, 1920u * 1080);
  for (int p : {1, 2}) {
    EXPECT_EQ(planes[p].Width, 960u);
    EXPECT_EQ(planes[p].Height, 540u);
    EXPECT_EQ(planes[p].Stride, 960u);
    EXPECT_EQ(planes[p].Size, 960u * 540);
  }
  // Luma takes 2073600 bytes and the two chroma planes 518400 each, 3110400 in all.
  EXPECT_EQ(yuv.GetFrameSize(), 1920u * 1080 * 3 / 2);
  EXPECT_EQ(yuv.ToString(), L"YUV420P 1920x1080 25Hz YUV raster 4:2:0 BT_709 Planar 3planes 3components ");

  const VideoFormat nv12 = ReadVideoFormat(LR"({"CodecType": "YUV420NV12", "FrameRate": [1, 25], "Width": 1920, "Height": 1080})");
  ASSERT_EQ(nv12.GetPlaneCount(), 2u);
  // Width counts elements and Stride counts bytes: 960 CbCr pairs of 2 bytes make a line of 1920.
  EXPECT_EQ(nv12.GetPlanes()[1].Width, 960u);
  EXPECT_EQ(nv12.GetPlanes()[1].Stride, 1920u);
  EXPECT_EQ(nv12.GetPlanes()[1].Size, 1920u * 540);
  EXPECT_EQ(nv12.GetFrameSize(), yuv.GetFrameSize());
  EXPECT_EQ(nv12.GetColorSpace(), VideoColorSpace::Undefined);

  const VideoFormat yuyv = ReadVideoFormat(LR"({"CodecType": "YUYV422", "FrameRate": [1, 25], "Width": 7, "Height": 2})");
  // Two pixels share one element, so 7 becomes 8 pixels, held in 4 elements of 4 bytes: a stride
  // of 16.
  EXPECT_EQ(yuyv.GetWidth(), 8u);
  EXPECT_EQ(yuyv.GetPlanes()[0].Width, 4u);
  EXPECT_EQ(yuyv.GetPlanes()[0].Stride, 16u);

  const VideoFormat bgr = ReadVideoFormat(LR"({"CodecType": "BGR24", "FrameRate": [1, 30], "Width": 640, "Height": 480})");
  EXPECT_EQ(bgr.ToString(), L"BGR24 640x480 30Hz RGB raster 1planes 3components ");
  EXPECT_EQ(bgr.GetFrameSize(), 640u * 480 * 3);
}

TEST_F(VideoFormatTest, GeometryThatWouldOverflowIsNone) {
  // Rounding this odd width up to an even one would give 2^32, which 32 bits cannot hold. The
  // planes and frame size are dropped, but the width stays as it was given.
  const VideoFormat wide = ReadVideoFormat(LR"({"CodecType": "YUV420P", "FrameRate": [1, 25], "Width": 4294967295, "Height": 2})");
  EXPECT_EQ(wide.GetPlaneCount(), 0u);
  EXPECT_EQ(wide.GetFrameSize(), 0u);
  EXPECT_EQ(wide.GetWidth(), 4294967295u);
  const VideoFormat huge =
      ReadVideoFormat(LR"({"CodecType": "BGRA32", "FrameRate": [1, 25], "Width": 4294967295, "Height": 4294967295})");
  EXPECT_EQ(huge.GetPlaneCount(), 0u);  // 2^34 bytes a line, 2^32 lines
  EXPECT_EQ(huge.GetFrameSize(), 0u);
  // A line is 2^18 bytes and there are 2^16 lines. The total passes 32 bits but fits in 64, so it
  // must not be refused like the sizes above.
  const VideoFormat large = ReadVideoFormat(LR"({"CodecType": "BGRA32", "FrameRate": [1, 25], "Width": 65536, "Height": 65536})");
  EXPECT_EQ(large.GetPlaneCount(), 1u);
  EXPECT_EQ(large.GetFrameSize(), uint64_t{1} << 34);
}

TEST_F(VideoFormatTest, TextAndJsonForms) {
  // 30000/1001 is about 29.97 and prints as "30.", with a dot that an exact 30 Hz does not have.
  EXPECT_EQ(ReadVideoFormat(LR"({"CodecType": "BGR24", "FrameRate": [1001, 30000], "Width": 2, "Height": 2})").ToString(),
            L"BGR24 2x2 30.Hz RGB raster 1planes 3components ");
  EXPECT_EQ(ReadVideoFormat(LR"({"CodecType": "BGR24", "FrameRate": [0, 25], "Width": 2, "Height": 2})").ToString(),
            L"BGR24 2x2 *invalid* FPS RGB raster 1planes 3components ");
  EXPECT_EQ(ReadVideoFormat(LR"({"CodecType": "Yuv420P", "Width": 2})").GetCodecType(), VideoCodecType::Undefined);

  // Any parameter object will do here, even one for audio: the checks need only its text and its
  // identity.
  auto parameters = std::make_shared<Mp3AudioCodecParameters>();
  VideoFormat h264(VideoCodecType::H264AVC, {1, 50}, 1280, 720, VideoColorSpace::BT_709, parameters);
  EXPECT_TRUE(h264.IsValid());
  EXPECT_TRUE(h264.IsCompressed());
  EXPECT_EQ(h264.ToString(), L"H264AVC 1280x720 50Hz : " + parameters->ToString());
  JSON::Value json;
  json.MakeObject();
  h264.ToJson(json);
  EXPECT_EQ(json.GetWStringOr(L"CodecType", L""), L"H264AVC");
  EXPECT_EQ(json.GetWStringOr(L"ColorsSp", L""), L"BT_709");
  EXPECT_EQ(json.GetUInt32Or(L"Width", 0), 1280u);
  EXPECT_NE(json.FindMember(L"CodecPars"), nullptr);
  // ToJson leaves the media type out, so a caller that needs it in the JSON has to add it.
  EXPECT_EQ(json.FindMember(L"MediaType"), nullptr);
  VideoFormat back;
  EXPECT_TRUE(back.FromJson(json));
  EXPECT_EQ(back.GetCodecType(), VideoCodecType::H264AVC);
  EXPECT_EQ(back.GetFrameRate(), TimeBase(1, 50));
  EXPECT_EQ(back.GetHeight(), 720u);
  EXPECT_EQ(back.GetColorSpace(), VideoColorSpace::BT_709);
  // CodecPars was written above, yet reading the same JSON back restores no parameter object. A
  // round trip keeps the codec, frame rate, size and colour space only.
  EXPECT_EQ(back.GetCodecParameters(), nullptr);
  EXPECT_EQ(back.GetFrameSize(), 0u);
  EXPECT_EQ(back.GetPlaneCount(), 0u);

  // A copy carries the geometry and shares the parameters.
  const VideoFormatPtr copy = MakeSharedVideoFormatCopy(h264);
  EXPECT_EQ(copy->GetCodecParameters(), parameters);
  const VideoFormat raw = ReadVideoFormat(LR"({"CodecType": "YUV444P", "FrameRate": [1, 25], "Width": 4, "Height": 4})");
  // Three full-size planes of 4x4 bytes make 48.
  EXPECT_EQ(MakeSharedVideoFormatCopy(raw)->GetFrameSize(), 48u);
  // An array has none of the expected members. The read still succeeds, but the H264AVC values
  // read earlier no longer count as a valid format.
  EXPECT_TRUE(back.FromJson(ParseJson(L"[1, 2]")));
  EXPECT_FALSE(back.IsValid());
}

}  // namespace
}  // namespace media
