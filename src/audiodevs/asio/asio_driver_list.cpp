/*
 * Appends one reference per installed driver, leaving the entries already in the list in place.
 */
#include "audiodevs/asio/asio_driver_list.h"

namespace media {

void AsioDriverList::AppendDeviceRefs(std::vector<AudioDeviceRef>& refs, AudioDeviceDirection direction) const {
  for (size_t i = 0; i < GetCount(); ++i) refs.push_back(AudioDeviceRef{GetName(i), direction, AudioDriverType::ASIO});
}

}  // namespace media
