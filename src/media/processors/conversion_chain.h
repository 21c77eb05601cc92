#pragma once
// The chain of processors that turns a stream of one audio format into a wanted one: a decoder
// for MPEG audio, a channel mixer before or after a resampler, an encoder for a wanted MPEG
// format and a copy-convert to the wanted sample type, each only where needed; and its video
// counterpart, which converts nothing. When the chain's source marks the end of the data, each
// processor in turn hands on what it still holds and then the mark, so the chain delivers the
// whole stream; a reset (a seek) drops what they hold. Made on the thread that then pulls the
// chain.

#include <utility>

#include "media/audio_format.h"
#include "media/buffers/media_stream_desc.h"
#include "media/interfaces/media_source.h"
#include "media/video/video_format.h"

namespace media {

// The source to pull from (the chain's last link, or `upstream` itself when nothing is needed)
// and whether the chain could be built; on failure the source is empty.
using ConversionChain = std::pair<MediaSourcePtr, bool>;

// From `stream` to `wanted`, for the stream described by `description`, behind `upstream`. Fails
// for an absent format, a codec type that is neither PCM nor compressed, a compressed type other
// than MP2 and MP3 on either side, and any request a processor refuses.
ConversionChain BuildAudioConversionChain(const AudioFormatPtr& stream, const AudioFormatPtr& wanted,
                                          const MediaStreamDescPtr& description, const MediaSourcePtr& upstream);

// `upstream` itself when both formats exist, the description is not empty and both have the same
// codec type and frame rate; failure otherwise.
ConversionChain BuildVideoPassThrough(const VideoFormatPtr& stream, const VideoFormatPtr& wanted,
                                      const MediaStreamDescPtr& description, const MediaSourcePtr& upstream);

}  // namespace media
