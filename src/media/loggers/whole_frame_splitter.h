#pragma once
// Cuts an MPEG audio encoder's output at frame boundaries. The encoder hands its stream out in
// pieces that end wherever its buffers did, often inside a frame, while a log file has to begin
// on a frame and end after a whole one to be read on its own. The stream itself runs on from file
// to file, so that the files joined are the one unbroken stream: the whole frames of each piece
// go out, and the start of the frame not yet complete is held and goes out first with the next
// piece, into whichever file that is. Worker thread of the audio log writer.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace media::impl {

class WholeFrameSplitter {
 public:
  // Where the encoder writes its next piece, of at most `capacity` bytes, behind the held bytes.
  // The storage is sized for the capacity and the longest frame, so it grows only when a larger
  // capacity is asked for than before, never for what is held.
  uint8_t* Room(size_t capacity);
  // The encoder wrote `bytes` at Room.
  void Add(size_t bytes) noexcept { _held += bytes; }

  // The bytes held, from the start of a frame; the whole frames come first.
  const uint8_t* Data() const noexcept { return _storage.data(); }
  size_t HeldBytes() const noexcept { return _held; }
  // The bytes of the whole frames at the front. Bytes that are no frame (the encoder writes none)
  // cannot be cut by frames: they count as whole, rather than pile up.
  size_t WholeFrameBytes() const noexcept;
  // The first `bytes` have gone (written, or lost with a refused write): what follows them, the
  // start of a frame, moves to the front.
  void Remove(size_t bytes) noexcept;
  // Forgets what is held: the stream has ended.
  void Clear() noexcept { _held = 0; }

 private:
  std::vector<uint8_t> _storage;
  size_t _held = 0;
};

}  // namespace media::impl
