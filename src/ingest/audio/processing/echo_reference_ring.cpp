/*
 * Guards a sample ring with one mutex, so that appending and consuming can run on different
 * threads.
 */
#include "ingest/audio/processing/echo_reference_ring.h"

namespace Media {

void EchoReferenceRing::Reset(uint64_t samples) {
  std::lock_guard lock(_mutex);
  _ring.Clear();
  _ring.Reserve(samples);
  _block.clear();
  _block.reserve(_ring.GetCapacity());
}

uint64_t EchoReferenceRing::Append(const float* samples, uint64_t count) {
  std::lock_guard lock(_mutex);
  if (samples == nullptr) return 0;
  // With room for 960 and 800 held, appending 480 keeps the first 160 and returns 160.
  const uint64_t kept = std::min(count, _ring.GetCapacity() - _ring.GetCount());
  _ring.Push(samples, kept);
  return kept;
}

uint64_t EchoReferenceRing::GetCount() const {
  std::lock_guard lock(_mutex);
  return _ring.GetCount();
}

uint64_t EchoReferenceRing::GetCapacity() const {
  std::lock_guard lock(_mutex);
  return _ring.GetCapacity();
}

}  // namespace Media
