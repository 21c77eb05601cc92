// How the platform layer starts its threads. The program's one thread starter (which names a
// thread and sets up its crash handling) sits above this layer, so callers hand it in.
#pragma once

#include <functional>
#include <string>
#include <thread>

namespace platform {

// Starts `body` on a new thread called `name`; throws std::system_error when refused.
using ThreadLauncher = std::thread (*)(std::string name, std::function<void()> body);

}  // namespace platform
