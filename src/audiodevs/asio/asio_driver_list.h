#pragma once
// The installed ASIO-style drivers as device references, for the audio system's device lists
// and the "AL" listing. Made fresh for each use, since drivers may come and go. Any thread.

#include <vector>

#include "audiodevs/audio_device_ref.h"
#include "audiodevs/backends/asio/asio_driver_list.h"

namespace media {

class AsioDriverList : public asio::DriverList {
 public:
  AsioDriverList() = default;

  // Appends {driver name, direction, ASIO} for every installed driver, in driver order.
  void AppendDeviceRefs(std::vector<AudioDeviceRef>& refs, AudioDeviceDirection direction) const;
};

}  // namespace media
