#pragma once
// The layer II encoder over TwoLAME. The library takes 16-bit integers and 32-bit floats; 32-bit
// integers and 64-bit floats are converted to 32-bit floats first (full scale both). An encode
// call whose output buffer cannot hold the frames it completes gives kStatusBufferTooSmall and
// takes none of the samples. One thread at a time.

#include <cstdint>
#include <utility>
#include <vector>

#include "media/codecs/mpeg/mpeg_encoder_common.h"

struct twolame_options_struct;

namespace MPEG {

namespace impl {
// One use of TwoLAME's tables (held by every layer II encoder).
LibraryTablesUse UseTwoLameTables();
}  // namespace impl

class implEncoderLayer2 final : public impl::EncoderCommon {
 public:
  // Keeps a copy of the parameters; no library state until Setup.
  explicit implEncoderLayer2(const EncoderParams& params);
  ~implEncoderLayer2() override;

  int Setup() override;
  void Close() override;
  // F x (frames + 4), where frames is the frames the samples complete (at least 1) and F the
  // longest frame once set up (2048 before).
  int MaxOutputBytes(uint32_t samplesPerChannel) const override;
  int Flush(uint8_t* out, int capacity, int& written) override;

 private:
  int EncodeSamples(const Samples& samples, uint8_t* out, int capacity, int& written) override;
  // Calls the library through `call` when there is state, the count is sane and the frames the
  // call completes fit `capacity`, and turns its result into a status.
  template <class Call>
  int Run(int samplesPerChannel, int capacity, int& written, Call&& call);
  // The samples as 32-bit floats in the conversion store: interleaved, or the left array and,
  // with two channels, the right one after it (else both results point at the left).
  std::pair<const float*, const float*> ToFloat32(const Samples& samples);

  twolame_options_struct* _options = nullptr;
  int _channels = 0;
  int _frameLength = 0;
  int _maxFrameBytes = 0;
  // Samples the library holds towards its next frame (it encodes whole frames of 1152).
  uint32_t _pendingSamples = 0;
  std::vector<float> _converted;
};

}  // namespace MPEG
