/*
 * Turns received bytes into a view after checking that their length agrees with what the first two
 * bytes announce. Nothing is copied: the mask and payload pointers lead into the caller's bytes,
 * which must outlive the view.
 */
#include "media/codecs/compressed_pcm/compressed_pcm_frame_view.h"

#include "media/audio_sample_traits.h"

namespace media {

std::optional<CompressedPcmFrameView> ReadCompressedPcmFrame(const uint8_t* data, uint64_t size) noexcept {
  if (data == nullptr || size < CompressedPcmFrameHeader::kFullLength) return std::nullopt;
  CompressedPcmFrameHeader header;
  header.Bytes[0] = data[0];
  header.Bytes[1] = data[1];
  CompressedPcmFrameView view;
  view.Kind = header.GetKind();
  view.SampleType = header.GetSampleType();
  view.Channels = header.GetChannels();
  if (view.Kind == CompressedPcmFrameKind::None || view.SampleType == AudioCodecType::Undefined ||
      view.Channels == 0) {
    return std::nullopt;
  }
  if (view.Kind == CompressedPcmFrameKind::Silent) {
    if (size != CompressedPcmFrameHeader::kSilentLength) return std::nullopt;
    view.Samples = (uint64_t{data[2]} << 8) | data[3];
    return view;
  }

  uint64_t headerLength = CompressedPcmFrameHeader::kFullLength;
  view.ActiveChannels = view.Channels;
  if (view.Kind == CompressedPcmFrameKind::Masked) {
    headerLength = GetCompressedPcmMaskedHeaderLength(view.Channels);
    if (size <= headerLength) return std::nullopt;
    // Set before the count, since IsActive takes every channel as carried while Mask is null.
    view.Mask = data + CompressedPcmFrameHeader::kFullLength;
    view.ActiveChannels = 0;
    for (uint32_t c = 0; c < view.Channels; ++c) view.ActiveChannels += view.IsActive(c) ? 1 : 0;
    if (view.ActiveChannels == 0) return std::nullopt;
  }
  const uint64_t payload = size - headerLength;
  const uint64_t frameBytes = uint64_t{view.ActiveChannels} * GetAudioSampleTraits(view.SampleType).BytesPerSample;
  // Six channels with three active and two-byte samples: 63 bytes less a 3-byte header leave 60,
  // or 10 sample frames of 6 bytes. A remainder means a cut sample frame.
  if (payload == 0 || payload % frameBytes != 0) return std::nullopt;
  view.Samples = payload / frameBytes;
  view.Payload = data + headerLength;
  return view;
}

}  // namespace media
