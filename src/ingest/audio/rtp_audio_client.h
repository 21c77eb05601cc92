#pragma once
// The ingest's RTP audio client: capture and playback devices, RTP input and output and the
// audio processing between them. It stands in until the audio path is built: it holds no
// device and no RTP stream, so there is nothing to stop and no statistics to report.

namespace Media {

class RtpAudioClient {
 public:
  // Writes the client's RTP I/O statistics line when its RTP input or output has anything to
  // report; a client without RTP streams has nothing.
  void DumpStatistics() {}
};

}  // namespace Media
