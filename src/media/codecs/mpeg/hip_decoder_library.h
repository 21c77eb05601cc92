#pragma once
// Our handle on LAME's decoder (hip): one stream's library state, fed the stream's bytes frame by
// frame as our own parser cuts and checks them, giving 16-bit samples per channel. The library
// keeps the bytes it is given and reads whole frames in order, one per decode; the data of a
// layer III frame may begin in the frames before it (the information frame included), so it is
// fed every byte of the stream from its first frame on. The library's header stays inside
// hip_decoder_library.cpp. One thread at a time.

#include <cstddef>
#include <cstdint>

#include "media/codecs/mpeg/mpeg_encoder_common.h"

struct hip_global_struct;

namespace MPEG::impl {

// One use of the decoder library's process-wide synthesis and dequantisation tables, which the
// library fills, unguarded, when a decoder is made.
LibraryTablesUse UseHipTables();

class HipStream {
 public:
  // Results of Decode besides a sample count.
  static constexpr int kRefused = -1;   // the library refused a frame; its state is dropped
  static constexpr int kNoMemory = -2;  // the library state could not be made
  // Until it has read a stream's first audio header, the library looks at a frame only once it
  // holds this many bytes from the frame's header on (to tell an information frame).
  static constexpr size_t kFirstFeedBytes = 194;

  HipStream() noexcept;
  ~HipStream();
  HipStream(const HipStream&) = delete;
  HipStream& operator=(const HipStream&) = delete;

  // Hands over `size` bytes (none is fine) and reads the oldest whole frame the library holds,
  // decoding it into `left` and `right` (room for 1152 samples each; `right` is not written for
  // one channel). The samples per channel; 0 when the frame gave none (an information frame, or
  // a layer III frame whose bit reservoir reaches into bytes the library has not seen) or when
  // no whole frame is held; kRefused or kNoMemory.
  int Decode(const uint8_t* bytes, size_t size, int16_t* left, int16_t* right) noexcept;
  // Whether the library has been given nothing since it was made or dropped.
  bool IsFresh() const noexcept { return _fresh; }
  // Whether the library has not read the stream's first audio header yet: it then takes a frame
  // only with kFirstFeedBytes from its header on.
  bool AwaitsFirstHeader() const noexcept { return !_headerRead; }
  // Forgets the stream (the next bytes start a new library state).
  void Drop() noexcept;

 private:
  LibraryTablesUse _tables;
  hip_global_struct* _hip = nullptr;
  bool _fresh = true;
  // Whether the library has read the stream's first audio header, where it stops once.
  bool _headerRead = false;
};

}  // namespace MPEG::impl
