#pragma once
// A video stream's description, the counterpart of media::AudioFormat: codec type (a raw pixel
// format or a compressed codec), frame rate, picture size, colour space and optional codec
// parameters, with its JSON and one-line text forms. A raw format read from JSON also knows the
// geometry of its planes and the bytes of one frame. A value; one thread at a time.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "media/codecs/codec_parameters.h"
#include "media/media_format.h"
#include "media/time/time_base.h"
#include "media/video/video_types.h"

namespace media {

struct VideoPlane {
  uint32_t Width = 0;   // elements
  uint32_t Height = 0;  // lines
  uint64_t Stride = 0;  // bytes per line
  uint64_t Size = 0;    // bytes
};

class VideoFormat : public MediaFormat {
 public:
  VideoFormat() noexcept : MediaFormat(MediaType::Video) {}
  // No plane geometry: that comes with FromJson (or ComputePlanes).
  VideoFormat(VideoCodecType type, TimeBase frameRate, uint32_t width, uint32_t height,
              VideoColorSpace colorSpace = VideoColorSpace::Undefined, CodecParametersPtr parameters = nullptr) noexcept;
  ~VideoFormat() override = default;
  VideoFormat(const VideoFormat&) = default;
  VideoFormat& operator=(const VideoFormat&) = default;

  VideoCodecType GetCodecType() const noexcept { return _codecType; }
  // The duration of one frame, Num / Den seconds.
  const TimeBase& GetFrameRate() const noexcept { return _frameRate; }
  uint32_t GetWidth() const noexcept { return _width; }
  uint32_t GetHeight() const noexcept { return _height; }
  VideoColorSpace GetColorSpace() const noexcept { return _colorSpace; }
  const CodecParametersPtr& GetCodecParameters() const noexcept { return _parameters; }
  // Bytes of one raw frame; 0 without plane geometry.
  uint64_t GetFrameSize() const noexcept { return _frameSize; }
  uint32_t GetPlaneCount() const noexcept { return _planeCount; }
  const std::array<VideoPlane, 4>& GetPlanes() const noexcept { return _planes; }

  // A valid codec type, a picture size and a frame rate with both terms.
  bool IsValid() const noexcept;
  bool IsRaw() const noexcept;
  bool IsCompressed() const noexcept;

  // Sets the plane geometry from the descriptor of a raw codec type: the picture size is first
  // rounded up to whole subsampled elements. A format that is not raw, has no size, or whose
  // geometry would not fit in its numbers gets none (frame size and plane count 0).
  void ComputePlanes() noexcept;

  // e.g. "YUV420P 1920x1080 25Hz YUV raster 4:2:0 BT_709 Planar 3planes 3components ".
  std::wstring ToString() const;
  // {"CodecType", "FrameRate": [Num, Den], "Width", "Height", "ColorsSp", "CodecPars" when
  // parameters are present}, added to `json` (an object). No "MediaType" member.
  void ToJson(JSON::Value& json) const override;
  // Missing or malformed members read as 0 (the frame rate as {0, 0}); parameters are dropped and
  // not read back; the plane geometry is computed. Always true; never throws for a value of any
  // type.
  bool FromJson(const JSON::Value& json) override;

  const VideoFormat* AsVideoFormat() const override { return this; }
  VideoFormat* AsVideoFormat() override { return this; }

 private:
  VideoCodecType _codecType = VideoCodecType::Undefined;
  TimeBase _frameRate;
  uint32_t _width = 0;
  uint32_t _height = 0;
  VideoColorSpace _colorSpace = VideoColorSpace::Undefined;
  CodecParametersPtr _parameters;
  uint64_t _frameSize = 0;
  std::array<VideoPlane, 4> _planes{};
  uint32_t _planeCount = 0;
};

using VideoFormatPtr = std::shared_ptr<VideoFormat>;

// A new shared copy of every field, plane geometry included; the codec parameters are shared
// with the original, not cloned.
VideoFormatPtr MakeSharedVideoFormatCopy(const VideoFormat& format);

}  // namespace media
