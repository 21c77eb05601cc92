#pragma once
// The tags an MPEG audio file carries around its frames: ID3v2 tags at the start (one after
// another), and at the end an ID3v1 tag, a Lyrics3 version 2 block before it, and an APE tag
// before those. The scan measures them so that the stream parser gets only the bytes between.
// Tags are read from a file anyone may have written: a header that fails its checks is no tag,
// and every size is checked against the file in 64 bits. One thread at a time.

#include <cstdint>

namespace media {

class IAbstractFileReader;

struct MpegFileTags {
  uint64_t DataOffset = 0;  // where the audio data starts
  uint64_t DataLength = 0;  // its bytes
  uint64_t Id3v1Size = 0;   // 128 or 0
  uint64_t Id3v2Size = 0;   // the ID3v2 tags at the start together
  uint64_t Lyrics3Size = 0;  // the whole block, its size digits and "LYRICS200" included
  uint64_t ApeSize = 0;
};

// Measures the tags of the file of `fileSize` bytes that `reader` reads. False when the reader is
// not open or no byte is left for audio.
bool ScanMpegFileTags(IAbstractFileReader& reader, uint64_t fileSize, MpegFileTags& tags);

}  // namespace media
