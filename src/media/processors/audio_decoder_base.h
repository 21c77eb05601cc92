#pragma once
// The stream decoder of a conversion chain, codec apart: it learns the stream's format from its
// first buffer, chooses the sample type the codec writes, collects decoded frames into buffers
// of a fixed length and stamps them by counting frames from the first input buffer's time (and
// past the input the codec could not decode before its first samples, as after a seek). At the
// end of the data the codec is told so and gives what it held back, the frames collected so far
// go out as a shorter last buffer, and the end mark follows it. One thread at a time.

#include <cstdint>

#include "media/interfaces/audio_stream_decoder.h"
#include "media/processors/processor_link.h"

namespace media {

class AudioDecoderBase : public AudioProcessor<IAudioStreamDecoder> {
 public:
  void GetMediaData(MediaBuffer& buffer) override;
  // Accepted, for its stream and before the first buffer, when the type is PCM; chooses the
  // decode type from the codec's list.
  AudioCodecType SetAudioOutputType(AudioCodecType type, const MediaStreamDescPtr& stream) override;
  // Sets the output buffer length for its stream (0 changes nothing); answers the length in force.
  uint64_t SetFramesPerBuffer(uint64_t frames, const MediaStreamDescPtr& stream) override;
  void Clear() override;
  void Reset() override;
  void Connect(MediaSourcePtr source) override;
  bool SetInputFormat(const AudioFormatPtr&) override { return true; }

  // Returns the codec to the start of a stream.
  virtual void ResetCodec() = 0;
  // The PCM types the codec writes, ended by Undefined.
  virtual const AudioCodecType* GetDecodeTypes() const = 0;
  // Hands a buffer of the compressed stream to the codec.
  virtual void PutInput(const AudioBuffer& input) = 0;
  // Tells the codec that the input has ended, so that it decodes what it held back waiting for
  // more (until the next input or reset).
  virtual void EndInput() = 0;
  // Decodes at most `frames` frames into `target` from frame `first` on, in `type`; the frames
  // written.
  virtual uint64_t DecodeFrames(AudioBuffer& target, uint64_t first, uint64_t frames, AudioCodecType type) = 0;
  // The frames of time that passed without output since the last call (input the codec read but
  // could not decode).
  virtual uint64_t TakeFramesNotDecoded() = 0;

  // The decode type chosen for a wanted type from a codec's list: the wanted type itself when
  // listed, else the first entry, replaced by a later one of the wanted layout and byte order,
  // float when the wanted type is, and at least as wide.
  static AudioCodecType ChooseDecodeType(const AudioCodecType* list, AudioCodecType wanted);

 private:
  // Learns the stream's format from its first buffer (or a buffer of another format).
  bool StartStream(const AudioBuffer& input);
  void DropStream();

  AudioCodecType _decodeType = AudioCodecType::PCM32Float;
  AudioCodecType _outputType = AudioCodecType::PCM32Float;
  AudioFormatPtr _decodeFormat;
  AudioFormatPtr _outputFormat;
  uint64_t _framesPerBuffer = 4608;
  AudioBufferPtr _accumulation;
  uint64_t _filled = 0;
  int64_t _nextTimestamp = 0;
  // Whether the stream has given samples since it started.
  bool _decoding = false;
  // The end mark that follows the last buffer; empty while none waits.
  MediaBuffer _end;
};

}  // namespace media
