#pragma once
// The media library's start-up steps, in order; tear-down runs them in reverse. Each step is a
// pair of functions media::impl::Start<Step>() and Stop<Step>() defined by the unit that owns the
// step's objects; adding a step is one line here. Steps run under the library's start-up guard,
// one at a time, and must not take a use of the library themselves.

#define MEDIA_LIBRARY_STEPS(STEP) \
  STEP(MediaTypeNames)            \
  STEP(AudioCodecTypeNames)       \
  STEP(MpegAudioNames)            \
  STEP(VideoColorSpaceNames)      \
  STEP(ColourMatrices)            \
  STEP(VideoCodecTypeNames)       \
  STEP(VideoPlaneNames)           \
  STEP(AudioBufferPool)           \
  STEP(VideoBufferPool)           \
  STEP(FadeTypeNames)             \
  STEP(MetadataTagNames)          \
  STEP(MediaItemTypeNames)        \
  STEP(MediaCategoryNames)        \
  STEP(MediaFileFactory)          \
  STEP(PreloaderWorker)

namespace media::impl {

#define MEDIA_LIBRARY_DECLARE_STEP(step) \
  void Start##step() noexcept;           \
  void Stop##step() noexcept;
MEDIA_LIBRARY_STEPS(MEDIA_LIBRARY_DECLARE_STEP)
#undef MEDIA_LIBRARY_DECLARE_STEP

}  // namespace media::impl
