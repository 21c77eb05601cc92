/*
 * Encodes captured audio and sends it as RTP packets. Both Write overloads feed the partitioner,
 * which passes whole encoder frames to Encode; the encoder hands its output to OnEncodedFrame,
 * which splits it into packets for Send. Init builds this chain from the encoder outwards, and a
 * non-null partitioner is what tells Write that it is ready. Teardown runs the other way,
 * partitioner first.
 */
#include "rtpgraph/send/rtp_audio_sender_compressed.h"

#include <algorithm>
#include <exception>

#include "foundation/text/format.h"
#include "media/buffers/audio_buffer.h"
#include "media/codecs/compressed_pcm/compressed_pcm_audio_codec_parameters.h"
#include "media/codecs/opus/opus_audio_codec_parameters.h"
#include "rtpgraph/format/encoded_frame_fragments.h"

namespace Network {

// Members are destroyed in reverse order, so _sendFragment would go before the partitioner whose
// feeds use it. Releasing here ends the feeds while every member is still alive.
RtpAudioSenderCompressed::~RtpAudioSenderCompressed() { ReleaseEncoder(); }

ErrInfo RtpAudioSenderCompressed::Init(const RtpSenderSetup& setup) {
  ErrInfo result = ERR_INFO("Network::RtpAudioSenderCompressed::Init");
  const media::AudioFormat& format = setup.RtpFormat;
  if (!media::IsValidAudioCodecType(format.GetCodecType())) {
    return result.SetText(L"Can't initialize RtpAudioSender: audio format is invalid");
  }
  // Both format checks come before any state changes, so a refused format leaves an encoder that
  // is already running untouched.
  if (!format.IsCompressed()) {
    return result.SetText(L"Can't init RtpAudioSenderCompressed with the following codec: " + format.ToString());
  }
  ErrInfo base = RtpAudioSenderBase::Init(setup);
  if (!base.IsOk()) return base;
  // InitEncoder reads _setup rather than the argument, so the base has to be initialised first.
  ErrInfo encoder = InitEncoder();
  if (!encoder.IsOk()) return encoder;
  return InitChannelsRenderer();
}

ErrInfo RtpAudioSenderCompressed::InitEncoder() {
  ErrInfo result = ERR_INFO("Network::RtpAudioSenderCompressed::InitEncoder");
  const media::AudioFormat& format = _setup.RtpFormat;
  const std::wstring typeName(media::GetAudioCodecTypeName(format.GetCodecType()));
  if (!format.IsValid() || !format.IsCompressed()) {
    return result.SetText(L"Can't initialize encoder with non-compressed format");
  }
  if (!format.GetCodecParameters()) {
    return result.SetText(L"Can't get codec parameters from compressed audio format.");
  }
  // This must stay above the lock: ReleaseEncoder takes the same non-recursive mutex and would
  // deadlock below it.
  ReleaseEncoder();
  std::lock_guard lock(_encodeMutex);
  _encoder = media::IAudioStreamEncoderSync::Create(format.GetCodecType());
  if (!_encoder) return result.SetText(L"Encoder of requested type was not created: " + typeName);

  // The encoder never makes a frame larger than one payload.
  const uint64_t largestPayload = _setup.GetMaxPayloadLength();
  media::AudioFormat encoded = format;
  if (media::OpusAudioCodecParameters* opus = encoded.GetCodecParameters()->AsOpus()) {
    opus->MaxEncodedLength = static_cast<uint32_t>(largestPayload);
  } else if (media::CompressedPcmAudioCodecParameters* pcm = encoded.GetCodecParameters()->AsCompressedPcm()) {
    pcm->MaxEncodedLength = static_cast<uint32_t>(largestPayload);
  }
  bool ready = false;
  // A throwing Init and one that returns false end alike: the encoder is dropped and the
  // partitioner stays null, so later writes return at once.
  try {
    ready = _encoder->Init(encoded);
  } catch (const std::exception& error) {
    _encoder.reset();
    return result.SetTextUtf8(error.what());
  }
  if (!ready) {
    _encoder.reset();
    LogWrite(_log, 0,
             FormatWString(L"RtpAudioSender \"%ls\": Init: Encoder %ls setup failed", _name.c_str(), typeName.c_str()));
    return result.SetText(FormatWString(L"Init: Encoder %ls setup failed", typeName.c_str()));
  }
  _encoder->OnEncodedFrame = [this](const uint8_t* data, uint64_t bytes, int64_t samples) {
    OnEncodedFrame(data, bytes, samples);
  };
  // The frame's samples advance the timestamp after its last fragment.
  _sendFragment = [this](PacketPtr packet, bool last) { Send(std::move(packet), last ? _frameSamples : 0); };
  const uint64_t frameSamples = _encoder->GetFrameSamples().value_or(0);
  _output = std::make_shared<media::AlignedMemoryBuffer>();
  (void)_output->Reserve(largestPayload, false);
  // Made last, once the encoder, its callback and the output buffer exist. With encoder frames of
  // 960 samples, writes of 480 frames complete a block on every second write.
  _partitioner = std::make_unique<media::AudioPartitionerPcm>(
      media::AudioFormat(media::AudioCodecType::PCM32Float, format.GetSampleFreq(), format.GetNumChans()),
      static_cast<int64_t>(frameSamples));
  _partitioner->OnBlock = [this](media::AudioBuffer& block, int64_t&) { Encode(block); };
  return result;
}

void RtpAudioSenderCompressed::Deinit() {
  // Feeds must end before the base is taken down, because a feed can still reach Send.
  ReleaseEncoder();
  RtpAudioSenderBase::Deinit();
}

void RtpAudioSenderCompressed::ReleaseEncoder() {
  // The partitioner goes first: its destruction waits for a feed in progress, which encodes.
  _partitioner.reset();
  // Locking any earlier would deadlock: a feed in progress needs this mutex in Encode, and the
  // partitioner's destruction waits for that feed.
  std::lock_guard lock(_encodeMutex);
  if (_encoder) _encoder->Close();
  _encoder.reset();
  _output.reset();
}

void RtpAudioSenderCompressed::Write(std::span<const float* const> channels, uint64_t frames) {
  // Rejected writes return before OnWriteBegin, so each begin keeps its matching end.
  if (!_partitioner || channels.size() != _setup.RtpFormat.GetNumChans()) return;
  OnWriteBegin();
  _partitioner->PutFrames(channels.data(), frames);
  OnWriteEnd(DurationMicroseconds(frames));
}

void RtpAudioSenderCompressed::Write(const media::AudioBufferPtr& buffer) {
  if (!_partitioner || !buffer) return;
  OnWriteBegin();
  _partitioner->PutBuffer(buffer);
  OnWriteEnd(DurationMicroseconds(buffer->GetNumFrames()));
}

void RtpAudioSenderCompressed::Encode(media::AudioBuffer& block) {
  std::lock_guard lock(_encodeMutex);
  if (!_encoder) return;
  OnEncodeBegin();
  // One and a half times the encoder's largest frame, but at least one payload. With a payload of
  // 1400 bytes, a largest frame of 1000 needs 1500 and one of 800 needs 1400 (1200 is raised).
  const uint64_t needed = std::max<uint64_t>(3 * _encoder->GetMaxFrameBytes() / 2, _setup.GetMaxPayloadLength());
  if (_output->GetCapacity() < needed) {
    auto larger = std::make_shared<media::AlignedMemoryBuffer>();
    // The buffer only grows, and if the larger one can't be reserved the old one stays in use.
    if (larger->Reserve(needed, false)) _output = std::move(larger);
  }
  (void)_encoder->Encode(_output, block, 0);
  OnEncodeEnd();
}

void RtpAudioSenderCompressed::OnEncodedFrame(const uint8_t* data, uint64_t bytes, int64_t samples) {
  if (bytes == 0) return;
  // Must be set before packetizing, since _sendFragment reads it for the last fragment. A
  // 960-sample frame in three fragments calls Send with 0, 0 and 960.
  _frameSamples = static_cast<uint64_t>(samples);
  (void)PacketizeEncodedFrame(data, bytes, PayloadType(), _setup.UseTcp, Packets(), _sendFragment);
}

}  // namespace Network
