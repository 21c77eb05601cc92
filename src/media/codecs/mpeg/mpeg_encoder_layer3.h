#pragma once
// The layer III encoder over LAME, which takes every sample type of the interface itself. One
// thread at a time.

#include <cstdint>

#include "media/codecs/mpeg/mpeg_encoder_common.h"

struct lame_global_struct;

namespace MPEG {

namespace impl {
// One use of LAME's tables (held by every layer III encoder).
LibraryTablesUse UseLameTables();
}  // namespace impl

class implEncoderLayer3 final : public impl::EncoderCommon {
 public:
  // Keeps a copy of the parameters; no library state until Setup.
  explicit implEncoderLayer3(const EncoderParams& params);
  ~implEncoderLayer3() override;

  int Setup() override;
  void Close() override;
  // n x b x 1000 / r / 8 + 7200 bytes for n samples at b kbit/s (the VBR maximum, the CBR rate,
  // or twice the ABR mean) and r Hz; 7200 for none.
  int MaxOutputBytes(uint32_t samplesPerChannel) const override;
  int Flush(uint8_t* out, int capacity, int& written) override;

 private:
  int EncodeSamples(const Samples& samples, uint8_t* out, int capacity, int& written) override;
  template <class Call>
  int Run(int samplesPerChannel, int& written, Call&& call);

  lame_global_struct* _lame = nullptr;
};

}  // namespace MPEG
