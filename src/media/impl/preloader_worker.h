#pragma once
// The media library's background worker, "PreloadersStaticBackgroundWorker": made at start-up and
// never started by the library itself, so it runs no thread until a user starts it.

namespace os {
class BackgroundWorker;
}

namespace media {

// The worker while the library runs; null before start-up and after tear-down.
os::BackgroundWorker* GetPreloaderWorker() noexcept;

}  // namespace media
