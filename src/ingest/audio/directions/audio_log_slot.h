#pragma once
// One direction's audio logger of the RTP audio client: made, initialised and started on the
// brain thread when logging is on, fed by the device thread, stopped and destroyed on the brain
// thread. The logger runs one call at a time, and the device thread may still log while the
// brain thread stops it (the devices stop after the loggers): one lock guards the logger, held
// by the device thread for one Log call (a copy into the logger's block) and by the brain thread
// only to publish, start or take the logger, never across file work. Stopping waits for the
// file work a bounded time only: a stalled disk never holds the stop of the audio.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "media/audio_codec_type.h"
#include "media/buffers/audio_buffer_ptr.h"
#include "media/loggers/audio_logger.h"

namespace os {
class BackgroundWorker;
}

namespace Media {

// What a logger of one direction records and where.
struct AudioLogSlotSetup {
  std::shared_ptr<os::BackgroundWorker> worker;  // runs the file tasks
  std::wstring folder;       // the client's audio log folder; files go under folder/<direction>
  media::AudioCodecType codec = media::AudioCodecType::MP3;
  uint32_t sampleRate = 0;   // the device's chosen rate
  uint32_t channels = 0;     // the device's channels (at most 2 are logged)
};

class AudioLogSlot {
 public:
  // `direction` names the sub-folder ("Capture", "Playback").
  explicit AudioLogSlot(std::wstring direction);
  ~AudioLogSlot();
  AudioLogSlot(const AudioLogSlot&) = delete;
  AudioLogSlot& operator=(const AudioLogSlot&) = delete;

  // Without a logger and with `on`: makes one, creates the log folder, initialises and starts
  // it, then publishes it (a failure leaves logging off, without a message). Starts a logger
  // that is not started. True when a started logger exists.
  bool Start(bool on, const AudioLogSlotSetup& setup);
  // Stops the logger, waiting until its file is finished but at most until `deadline`
  // (performance-counter ticks of the clock in force), and destroys it. A writer that has not
  // finished by then (a disk that does not return) is left to finish on its own, and the debug
  // log says which and what it had not written yet. False when a writer was left.
  bool Stop(uint64_t deadline);
  // Logs the buffer while a started logger exists; the result is dropped (device thread).
  void Log(const media::AudioBufferPtr& buffer);

 private:
  // A new logger, initialised for `setup`; none when that fails.
  std::unique_ptr<media::AudioLogger> MakeLogger(const AudioLogSlotSetup& setup) const;

  const std::wstring _direction;
  std::mutex _mutex;
  std::unique_ptr<media::AudioLogger> _logger;
};

}  // namespace Media
