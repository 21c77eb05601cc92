#pragma once
// What the layer II and layer III encoders share: a use of their library's process-wide tables,
// the kept parameters, and the eight encode entries, which hand their samples over as one
// description so that each layer picks the library call for a sample type and layout in one
// place.

#include <cstdint>
#include <type_traits>

#include "foundation/workers/shared_init_guard.h"
#include "media/codecs/mpeg/mpeg_encoder.h"

namespace MPEG::impl {

// One use of a codec library's process-wide tables. The libraries fill tables of static storage,
// unguarded, when an encoder is set up or first runs; the first use runs `build` (which does
// that once) under the guard, so that encoders can be made on several threads at once.
class LibraryTablesUse {
 public:
  using Build = void (*)();
  LibraryTablesUse(SharedInitGuard& guard, Build build) : _guard(guard) { _guard.Acquire(build); }
  ~LibraryTablesUse() { _guard.Release([] {}); }
  LibraryTablesUse(const LibraryTablesUse&) = delete;
  LibraryTablesUse& operator=(const LibraryTablesUse&) = delete;

 private:
  SharedInitGuard& _guard;
};

class EncoderCommon : public Encoder {
 public:
  const EncoderParams& GetParams() const final { return _params; }

  int EncodeInterleaved(const double* samples, int samplesPerChannel, uint8_t* out, int capacity,
                        int& written) final {
    return Forward(samples, nullptr, false, samplesPerChannel, out, capacity, written);
  }
  int EncodeInterleaved(const float* samples, int samplesPerChannel, uint8_t* out, int capacity,
                        int& written) final {
    return Forward(samples, nullptr, false, samplesPerChannel, out, capacity, written);
  }
  int EncodeInterleaved(const int32_t* samples, int samplesPerChannel, uint8_t* out, int capacity,
                        int& written) final {
    return Forward(samples, nullptr, false, samplesPerChannel, out, capacity, written);
  }
  int EncodeInterleaved(const int16_t* samples, int samplesPerChannel, uint8_t* out, int capacity,
                        int& written) final {
    return Forward(samples, nullptr, false, samplesPerChannel, out, capacity, written);
  }
  int EncodePlanar(const double* left, const double* right, int samplesPerChannel, uint8_t* out,
                   int capacity, int& written) final {
    return Forward(left, right, true, samplesPerChannel, out, capacity, written);
  }
  int EncodePlanar(const float* left, const float* right, int samplesPerChannel, uint8_t* out,
                   int capacity, int& written) final {
    return Forward(left, right, true, samplesPerChannel, out, capacity, written);
  }
  int EncodePlanar(const int32_t* left, const int32_t* right, int samplesPerChannel, uint8_t* out,
                   int capacity, int& written) final {
    return Forward(left, right, true, samplesPerChannel, out, capacity, written);
  }
  int EncodePlanar(const int16_t* left, const int16_t* right, int samplesPerChannel, uint8_t* out,
                   int capacity, int& written) final {
    return Forward(left, right, true, samplesPerChannel, out, capacity, written);
  }

 protected:
  // The samples of one encode call: 16 (integer), 32 (integer or float) or 64 (float) bits;
  // interleaved in `left`, or one array per channel (`right` may be null for one channel).
  struct Samples {
    const void* left;
    const void* right;
    int bits;
    bool isFloat;
    bool planar;
    int perChannel;

    template <typename T>
    const T* Left() const { return static_cast<const T*>(left); }
    // The right array, or the left one when there is none (a library reads it only for two
    // channels).
    template <typename T>
    const T* Right() const { return static_cast<const T*>(right != nullptr ? right : left); }
  };

  EncoderCommon(const EncoderParams& params, SharedInitGuard& tables, LibraryTablesUse::Build build)
      : _tables(tables, build), _params(params) {}

  // Encodes the samples into `out`; `written` is already 0.
  virtual int EncodeSamples(const Samples& samples, uint8_t* out, int capacity, int& written) = 0;

 private:
  template <typename T>
  int Forward(const T* left, const void* right, bool planar, int perChannel, uint8_t* out,
              int capacity, int& written) {
    written = 0;
    return EncodeSamples({left, right, int(8 * sizeof(T)), std::is_floating_point_v<T>, planar,
                          perChannel},
                         out, capacity, written);
  }

  // Given back after the layer's destructor has released the library state.
  LibraryTablesUse _tables;

 protected:
  EncoderParams _params;
};

}  // namespace MPEG::impl
