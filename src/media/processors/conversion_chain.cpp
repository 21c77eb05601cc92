/*
 * Works out which processors must stand between a stream's audio format and a wanted one, settles
 * a sample type with each, and only then connects them. One running `type` carries the sample type
 * from stage to stage, and its final value decides whether a copy-convert is added at the end. The
 * processors wait unconnected in a list until every check has passed, so a failure returns before
 * anything is attached to `upstream`. The video function only compares formats.
 */
#include "media/processors/conversion_chain.h"

#include <memory>
#include <vector>

#include "media/processors/processor_factories.h"

namespace media {
namespace {

const ConversionChain kFailed{nullptr, false};

bool IsChainType(AudioCodecType type) { return IsPcmAudioCodecType(type) || IsCompressedAudioCodecType(type); }

}  // namespace

ConversionChain BuildAudioConversionChain(const AudioFormatPtr& stream, const AudioFormatPtr& wanted,
                                          const MediaStreamDescPtr& description, const MediaSourcePtr& upstream) {
  if (!stream || !wanted || !IsChainType(stream->GetCodecType()) || !IsChainType(wanted->GetCodecType())) {
    return kFailed;
  }
  const uint32_t streamRate = stream->GetSampleFreq();
  const uint32_t wantedRate = wanted->GetSampleFreq();
  const uint32_t streamChannels = stream->GetNumChans();
  const uint32_t wantedChannels = wanted->GetNumChans();
  const bool sameRate = streamRate == wantedRate;
  const bool wantPcm = IsPcmAudioCodecType(wanted->GetCodecType());
  AudioCodecType type = stream->GetCodecType();
  // The processors in the order they are connected.
  std::vector<std::shared_ptr<IMediaProcessor>> chain;

  if (IsCompressedAudioCodecType(stream->GetCodecType())) {
    auto decoder = CreateAudioStreamDecoder(stream->GetCodecType());
    if (!decoder) return kFailed;
    decoder->SetStreamDesc(description, MediaType::Audio);
    AudioCodecType request = AudioCodecType::PCM64Float;
    // At equal rates the decoder is asked for the wanted type itself, or for 32-bit float when a
    // mixer must follow. With a resampler or an encoder behind it, the request stays 64-bit float.
    if (wantPcm && sameRate) {
      request = streamChannels == wantedChannels ? wanted->GetCodecType() : AudioCodecType::PCM32Float;
    }
    type = decoder->SetAudioOutputType(request, description);
    if (type == AudioCodecType::Undefined) return kFailed;
    chain.push_back(decoder);
  }
  const AudioCodecType afterDecoder = type;

  bool mixedFirst = false;
  // Channels are reduced before resampling and added after it, so the resampler works on the
  // smaller count. From 6 channels at 48000 to 2 at 44100 the mixer is configured with (6, 2,
  // 48000) and the resampler with (2, 48000, 44100); from 2 to 6 the resampler gets 2 channels and
  // the later mixer (2, 6, 44100).
  if (wantedChannels < streamChannels) {
    auto mixer = CreateAudioStreamChannelMixer(kChannelMixerKindStandard);
    if (!mixer) return kFailed;
    mixer->SetStreamDesc(description, MediaType::Audio);
    AudioCodecType request = AudioCodecType::PCM64Float;
    if (sameRate) request = IsPcmFloatAudioCodecType(wanted->GetCodecType()) ? wanted->GetCodecType()
                                                                              : GetProcessingFloatCodecType(type);
    type = mixer->SetAudioOutputType(request, description);
    mixer->Configure(streamChannels, wantedChannels, streamRate);
    chain.push_back(mixer);
    mixedFirst = true;
  }
  if (!sameRate) {
    auto resampler = CreateAudioStreamResampler();
    resampler->SetStreamDesc(description, MediaType::Audio);
    type = resampler->SetAudioOutputType(AudioCodecType::PCM64Float, description);
    resampler->Configure(mixedFirst ? wantedChannels : streamChannels, streamRate, wantedRate);
    chain.push_back(resampler);
  }
  const AudioCodecType afterResampling = type;
  if (streamChannels < wantedChannels) {
    auto mixer = CreateAudioStreamChannelMixer(kChannelMixerKindStandard);
    if (!mixer) return kFailed;
    mixer->SetStreamDesc(description, MediaType::Audio);
    type = mixer->SetAudioOutputType(GetProcessingFloatCodecType(type), description);
    mixer->Configure(streamChannels, wantedChannels, wantedRate);
    chain.push_back(mixer);
  }
  if (!wantPcm) {
    auto encoder = CreateAudioStreamEncoder(wanted->GetCodecType());
    if (!encoder) return kFailed;
    // The encoder must answer with the very PCM type that reaches it, so `type` stays a PCM type
    // for the check below.
    if (encoder->SetAudioOutputType(type, description) != type || !encoder->SetOutputFormat(wanted)) return kFailed;
    chain.push_back(encoder);
  }
  // A stage that was not needed leaves the earlier value in place, so a PCM stream without
  // processors passes with its own type.
  if (!IsPcmAudioCodecType(afterDecoder) || !IsPcmAudioCodecType(afterResampling) || !IsPcmAudioCodecType(type)) {
    return kFailed;
  }

  MediaSourcePtr source = upstream;
  for (const auto& processor : chain) {
    processor->Connect(source);
    source = processor;
  }
  // A PCM stream that differs from the wanted format only in sample type has an empty chain and
  // gets just this link.
  if (wantPcm && type != wanted->GetCodecType()) {
    auto convert = CreateCopyConvertMediaProcessor();
    convert->SetStreamDesc(description, MediaType::Audio);
    convert->SetAudioOutputType(wanted->GetCodecType(), description);
    convert->Connect(source);
    source = convert;
  }
  return {source, true};
}

ConversionChain BuildVideoPassThrough(const VideoFormatPtr& stream, const VideoFormatPtr& wanted,
                                      const MediaStreamDescPtr& description, const MediaSourcePtr& upstream) {
  if (!stream || !wanted || IsEmptyStream(description) || stream->GetCodecType() != wanted->GetCodecType() ||
      !(stream->GetFrameRate() == wanted->GetFrameRate())) {
    return kFailed;
  }
  // No processor is made here, so the caller pulls from the very source it passed in.
  return {upstream, true};
}

}  // namespace media
