#pragma once
// Whether a brain's audio controller holds a server's state back until the second since its
// last restart of the stream is up (asked on the brain's thread).

#include "ingest/audio/ingest_audio_controller.h"
#include "ingest/brain/ingest_brain.h"

namespace ingest_test {

inline bool RestartWaits(QorIngest::IngestBrain& brain) {
  bool waits = false;
  brain.DoVoidFuncSync([&] {
    for (const auto& [id, controller] : brain.GetControllers()) {
      if (const auto* audio = dynamic_cast<const QorIngest::IngestAudioController*>(controller.get())) {
        waits = audio->IsRestartWaiting();
      }
    }
  });
  return waits;
}

}  // namespace ingest_test
