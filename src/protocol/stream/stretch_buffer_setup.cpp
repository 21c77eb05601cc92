/*
 * Builds the stretch buffer's set-up by copying the stream record, then replacing its format.
 */
#include "protocol/stream/stretch_buffer_setup.h"

namespace Media {

StretchBufferSetup StretchBufferSetup::FromRtpIoInfo(const Network::RtpStreamSetup& record) {
  StretchBufferSetup setup;
  Network::CopyRtpIoInfoRecord(record, setup);
  // Has to follow the copy, which would otherwise put the record's own format back.
  setup.RtpFormat = media::AudioFormat(media::AudioCodecType::PCM32Float, record.RtpFormat.GetSampleFreq(),
                                       record.RtpFormat.GetNumChans());
  return setup;
}

}  // namespace Media
