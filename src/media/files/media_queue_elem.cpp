/*
 * Takes each buffer into its queue element by move and counts the element in one shared usage
 * counter, which the live count reads.
 */
#include "media/files/media_queue_elem.h"

#include <utility>

namespace media {
namespace {

// Initialised at compile time, so elements made during static initialisation elsewhere already
// find it ready.
constinit impl::UsageCounterSlot g_liveElements("MediaQueueElem");

}  // namespace

MediaQueueElem::MediaQueueElem(uint64_t index, MediaBuffer buffer) noexcept
    : StreamIndex(index), Buffer(std::move(buffer)), _usageCount(g_liveElements) {}

int32_t GetLiveMediaQueueElemCount() noexcept { return g_liveElements.Live(); }

}  // namespace media
