#pragma once
// The stream encoder of a conversion chain, codec apart: it chooses the PCM type it hands the
// codec, converts input of another type, queues what the codec produces and hands it on in
// order, each encoded buffer stamped by counting the codec's frames from 0. Nothing is flushed
// at the end of the data. One thread at a time.

#include <cstdint>
#include <deque>

#include "media/interfaces/audio_stream_encoder.h"
#include "media/processors/processor_link.h"

namespace media {

class AudioEncoderBase : public AudioProcessor<IAudioStreamEncoder> {
 public:
  void GetMediaData(MediaBuffer& buffer) override;
  // Accepted when no description is stored or the stored one is the given one (nothing is
  // adopted here): Undefined asks for the input type; a PCM type becomes it.
  AudioCodecType SetAudioOutputType(AudioCodecType type, const MediaStreamDescPtr& stream) override;
  uint64_t SetFramesPerBuffer(uint64_t, const MediaStreamDescPtr&) override { return 0; }
  void Clear() override;
  void Reset() override;
  void Connect(MediaSourcePtr source) override;
  bool SetOutputFormat(const AudioFormatPtr& format) override;
  AudioFormatPtr GetOutputFormat() const override { return _outputFormat; }
  // The PCM type the codec is given (input of another type is converted into it).
  AudioCodecType GetEncodeType() const noexcept { return _encodeType; }

  virtual void CloseCodec() = 0;
  virtual bool OpenCodec(const AudioFormatPtr& format) = 0;
  // Makes the codec afresh with the settings it was opened with.
  virtual void RestartCodec() = 0;
  // The PCM types the codec takes, ended by Undefined.
  virtual const AudioCodecType* GetEncodeTypes() const = 0;
  // Encodes from frame `first` of `input` (in the encode type); the frames consumed.
  virtual uint64_t EncodeFrames(AudioBuffer& input, uint64_t first) = 0;
  // The next buffer of encoded bytes; empty when there is none.
  virtual AudioBufferPtr TakeEncoded() = 0;

  // The encode type for an input type from a codec's list: the input type itself when listed;
  // otherwise, from the first entry, a wider entry while the input is wider, a narrower one not
  // narrower than the input while it is not; for no input type the widest entry.
  static AudioCodecType ChooseEncodeType(const AudioCodecType* list, AudioCodecType input);

 protected:
  AudioFormatPtr _outputFormat;
  // The time stamp of the next encoded buffer, in samples.
  int64_t _encodedSamples = 0;

 private:
  AudioCodecType _inputType = AudioCodecType::Undefined;
  AudioCodecType _encodeType = AudioCodecType::Undefined;
  AudioFormatPtr _workFormat;
  std::deque<AudioBufferPtr> _queue;
};

}  // namespace media
