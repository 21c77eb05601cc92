/*
 * Decides whether a buffer belongs to a processor's stream, adopting the first non-empty
 * description offered, and pulls from upstream.
 */
#include "media/processors/processor_link.h"

namespace media {

bool ProcessorLink::Matches(const MediaStreamDescPtr& offered) {
  if (IsEmptyStream(offered)) return false;
  if (!Stream) {
    Stream = CloneStreamDesc(offered);
    return true;
  }
  return IsSameStream(Stream, offered);
}

bool ProcessorLink::IsOwn(const MediaStreamDescPtr& offered) const noexcept {
  return Stream && IsSameStream(Stream, offered);
}

MediaBuffer ProcessorLink::Pull() {
  // Starts empty, so nothing from an earlier pull remains.
  MediaBuffer buffer;
  if (Source) Source->GetMediaData(buffer);
  return buffer;
}

}  // namespace media
