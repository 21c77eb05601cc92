#pragma once
// A media source that can be positioned: by video time, by sample position or by seconds, each
// answering whether it could; and its duration in seconds. Answers the positionable query, and
// as a positionable source also the source query and its own.

#include "media/interfaces/media_source.h"
#include "media/time/media_time.h"
#include "media/time/sample_counter.h"

namespace media {

class IPositionable : public virtual IMediaIfaceBase {
 public:
  IPositionable* AsPositionable() override { return this; }

  virtual bool SetPositionByVideoTime(const MediaTime& time) = 0;
  virtual bool SetPositionBySamples(const SampleCounter& position) = 0;
  virtual bool SetPositionBySeconds(double seconds) = 0;
  virtual double GetDuration() = 0;
};

class IPositionableMediaSource : public IMediaSource, public IPositionable {
 public:
  IPositionableMediaSource* AsPositionableMediaSource() override { return this; }
};

}  // namespace media
