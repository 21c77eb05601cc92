#pragma once
// What the audio path tells the brain: the RTP stream's input state, and the capture and
// playback stream status. Posted from device threads, the RTP stream's threads or the brain
// thread; nothing in the ingest subscribes to them yet.

#include <string>

#include "brain/brain_events.h"
#include "ingest/brain/ingest_event_id.h"
#include "rtpgraph/transceiver/rtp_io.h"

namespace Sync {

struct StreamStatusEventData {
  bool ok = true;
  std::wstring text;  // the last init, start or device error; empty when ok
};

using RtpInputChangedEvent = EventData<QorIngest::ToEventId(QorIngest::IngestEventId::RtpInput), Network::RtpInputEvent>;
using CaptureStreamStatusEvent =
    EventData<QorIngest::ToEventId(QorIngest::IngestEventId::CaptureStreamStatus), StreamStatusEventData>;
using PlaybackStreamStatusEvent =
    EventData<QorIngest::ToEventId(QorIngest::IngestEventId::PlaybackStreamStatus), StreamStatusEventData>;

}  // namespace Sync
