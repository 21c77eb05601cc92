#pragma once
// Whether a compressed format is one its codec can run, asked before a stream is built on it:
// the checks the codec's own encoder and decoder make before they start.

namespace media {

class AudioFormat;

// True for a compressed format that its encoder and decoder would take: Opus, compressed PCM
// and G.726 by their set-up checks, the other codec types with a parameter class by the
// parameters' own check. False for a compressed format without parameters and for every
// format that is not compressed.
bool IsCompressedFormatRunnable(const AudioFormat& format);

}  // namespace media
