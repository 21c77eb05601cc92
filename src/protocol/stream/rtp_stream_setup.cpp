/*
 * Slices a stream record out of any derived set-up by plain base-class assignment.
 */
#include "protocol/stream/rtp_stream_setup.h"

namespace Network {

void CopyRtpIoInfoRecord(const RtpStreamSetup& source, RtpStreamSetup& destination) { destination = source; }

}  // namespace Network
