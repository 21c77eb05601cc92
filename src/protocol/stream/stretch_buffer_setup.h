#pragma once
// The soxr stretch buffer's own set-up: the stream record followed by three tuning values, which
// the buffer checks at Init. A plain value.

#include <cstdint>

#include "protocol/stream/rtp_stream_setup.h"

namespace Media {

struct StretchBufferSetup : Network::RtpStreamSetup {
  uint64_t SlewMs = 32;                    // how long a reinitialisation takes to return to the initial ratio
  uint64_t RealIoRatioUpdatePeriod = 500;  // checked at Init only
  double MaxIoRatioChange = 5.0;           // percent; checked at Init only

  // The record with the tuning values at their defaults and a 32-bit float interleaved format of
  // the record's rate and channel count, without codec parameters.
  static StretchBufferSetup FromRtpIoInfo(const Network::RtpStreamSetup& record);
};

}  // namespace Media
