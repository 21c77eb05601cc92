#pragma once
// Finds the network audio units that answer on the local networks: from every IPv4 address of
// every running adapter but loopback, at the same time, one "dev_find" to the network's
// directed broadcast address and 2 seconds of "dev_info" answers. Blocks its caller for the
// whole search; one thread per address and one socket loop ("BroadcastReceiver NetManager")
// live for the call.

#include <vector>

#include "foundation/errors/err_info.h"
#include "units/controllers/device_records.h"

namespace Kestrune {

// Empties `units` and fills it with one record per answer: in address order and, within an
// address, in order of arrival; a unit that answers twice is listed twice. An address whose
// search fails adds its error's text as a line of the result and takes nothing from the others.
// No address at all: success at once.
ErrInfo FindActiveDevices(std::vector<DeviceInfoEx>& units);

}  // namespace Kestrune
