/*
 * Turns arbitrary bytes into codec set-ups, packets and JSON parameters and checks what the codecs
 * make of them. One path builds a decoder and an output buffer from four leading bytes, feeds it
 * packets, and compares the announced sample count, the decoded count and the buffer length after
 * each. The other parses a JSON object and sends it through each parameter type and back. The
 * first broken property ends a check with its text, while packets or JSON that are merely refused
 * count as a pass.
 */
#include "support/codec_input_check.h"

#include <memory>
#include <vector>

#include "foundation/json/json_exception.h"
#include "foundation/json/json_parse.h"
#include "foundation/json/json_value.h"
#include "foundation/text/utf8.h"
#include "media/audio_format.h"
#include "media/buffers/audio_buffer.h"
#include "media/buffers/audio_buffer_ptr.h"
#include "media/codecs/audio_stream_decoder_sync.h"
#include "media/codecs/compressed_pcm/compressed_pcm_audio_codec_parameters.h"
#include "media/codecs/g726/g726_audio_codec_parameters.h"
#include "media/codecs/opus/opus_audio_codec_parameters.h"
#include "media/impl/library_init_term.h"
#include "media/memory/aligned_memory_buffer.h"

namespace test_support {
namespace {

using media::AudioCodecType;

// Reading past the end gives 0, so even an empty input describes a complete set-up: Opus, mono,
// with an output of no frames.
uint8_t At(std::string_view bytes, size_t index) { return index < bytes.size() ? uint8_t(bytes[index]) : 0; }

// The stream format that byte 0 and byte 1 describe.
media::AudioFormat DecoderFormat(uint8_t codec, uint8_t setup) {
  // Remainders and masks turn any two bytes into a set-up. CheckDecoderInput reports a refused
  // Init as a failure, so the values produced here must stay within what the decoders accept.
  switch (codec % 3) {
    case 0: {
      auto parameters = std::make_shared<media::OpusAudioCodecParameters>();
      // The two low bits pick the channels and the rest the frame size, from 5001 to 5009. A
      // set-up byte of 43 gives 43 >> 2 = 10, remainder 1, so 5002, and 43 & 3 = 3, so 6 channels.
      parameters->FrameSize = 5001 + (setup >> 2) % 9;
      const uint32_t channels[] = {1, 2, 3, 6};
      return media::AudioFormat(AudioCodecType::OPUS, 48000, channels[setup & 3], parameters);
    }
    case 1: {
      auto parameters = std::make_shared<media::CompressedPcmAudioCodecParameters>();
      const AudioCodecType types[] = {AudioCodecType::PCM16Fixed, AudioCodecType::PCM24Fixed,
                                      AudioCodecType::PCM32Fixed, AudioCodecType::PCM32Float};
      // Bits 0 to 2 give 1 to 8 channels, bits 3 and 4 the sample type, and bit 5 the rate. A
      // set-up byte of 0x29 means 2 channels of PCM24Fixed at 16000 Hz.
      parameters->PcmCodecType = types[(setup >> 3) & 3];
      parameters->FrameLengthMs = 10;
      return media::AudioFormat(AudioCodecType::CompressedPCM, (setup & 0x20) ? 16000 : 48000, 1 + (setup & 7),
                                parameters);
    }
    default: {
      auto parameters = std::make_shared<media::G726AudioCodecParameters>();
      parameters->Bitrate = 2 + (setup & 3);
      parameters->Packing = (setup >> 2) % 3;
      parameters->FrameSizeSamples = 160;
      return media::AudioFormat(AudioCodecType::G726, 8000, 1, parameters);
    }
  }
}

std::string Failure(const char* what, uint64_t value) { return std::string(what) + " " + std::to_string(value); }

std::string Name(AudioCodecType type) { return WideToUtf8(media::GetAudioCodecTypeName(type)); }

}  // namespace

std::string CheckDecoderInput(std::string_view bytes) {
  const media::impl::LibraryInitTerm library;
  const uint8_t codec = At(bytes, 0);
  const media::AudioFormat format = DecoderFormat(codec, At(bytes, 1));
  const auto decoder = media::IAudioStreamDecoderSync::Create(format.GetCodecType());
  if (!decoder->Init(format)) return "Init refused " + Name(format.GetCodecType());
  const uint8_t shape = At(bytes, 2);
  const AudioCodecType outputTypes[] = {AudioCodecType::PCM32Float, AudioCodecType::PCM16Fixed,
                                        AudioCodecType::PCM24Fixed, AudioCodecType::PCM8FixedU,
                                        AudioCodecType::PCM32FloatP, AudioCodecType::PCM64Float};
  // The top bit gives the output one channel more than the stream has. The same bit also counts in
  // the remainder that picks the type: 0x80 is 128, and 128 % 6 = 2 picks PCM24Fixed.
  const uint32_t channels = format.GetNumChans() + ((shape & 0x80) ? 1 : 0);
  media::AudioBufferPtr output(media::AudioFormat(outputTypes[shape % 6], format.GetSampleFreq(), channels),
                               uint64_t{At(bytes, 3)} * 32);
  if (!output) return "no output buffer";

  size_t at = 4;
  while (at < bytes.size()) {
    // A length byte that promises too much is cut to the bytes that remain: 200 with 2 bytes left
    // gives 2. The loop condition keeps the subtraction from going below zero, and each pass
    // consumes at least the length byte, so the loop ends.
    const size_t length = std::min<size_t>(At(bytes, at), bytes.size() - at - 1);
    const std::string_view packetBytes = bytes.substr(at + 1, length);
    at += 1 + length;
    std::shared_ptr<media::AlignedMemoryBuffer> packet;
    if (length != 0) {
      packet = std::make_shared<media::AlignedMemoryBuffer>();
      packet->PutDataToBuffer(0, packetBytes.data(), packetBytes.size());
    }
    const auto* data = reinterpret_cast<const uint8_t*>(packetBytes.data());
    const uint64_t announced = decoder->GetPacketSamples(length != 0 ? data : nullptr, length);
    (void)decoder->GetPacketChannels(length != 0 ? data : nullptr, length);
    // The longest any packet may be: a silent compressed-PCM frame's 16-bit count.
    if (announced > 65535) return Failure("announces more than 65535 samples:", announced);

    // Decoding starts in the middle of the existing frames, so old data lies both before and after
    // the write position.
    const uint64_t pos = output->GetNumFrames() / 2;
    const uint64_t before = output->GetNumFrames();
    const uint64_t decoded = decoder->Decode(packet, *output, pos);
    if (decoded > 65535) return Failure("decoded more than 65535 samples:", decoded);
    if (decoded == 0) {
      // Only the length is compared here, not the samples.
      if (output->GetNumFrames() != before) return Failure("a refused packet changed the output to", output->GetNumFrames());
      continue;
    }
    // G.726 may leave older frames behind its own, while the other decoders must end the output at
    // their last frame. With 1000 frames, position 500 and 160 decoded, G.726 may leave 1000 but
    // the others must leave 660.
    if (format.GetCodecType() == AudioCodecType::G726) {
      if (decoded != announced) return Failure("G.726 decoded other than announced:", decoded);
      if (output->GetNumFrames() < pos + decoded) return Failure("G.726 output too short:", output->GetNumFrames());
    } else {
      if (output->GetNumFrames() != pos + decoded) return Failure("output does not end after the frames:", output->GetNumFrames());
      if (format.GetCodecType() == AudioCodecType::CompressedPCM && decoded != announced) {
        return Failure("compressed PCM decoded other than announced:", decoded);
      }
      // Opus may deliver fewer samples than announced. A lost packet is exempt from the limit.
      if (format.GetCodecType() == AudioCodecType::OPUS && length != 0 && decoded > announced) {
        return Failure("Opus decoded more than announced:", decoded);
      }
    }
    // Keep the output from growing without bound over many packets.
    if (output->GetNumFrames() > 100000) output->ResizeFrames(1000);
  }
  return {};
}

namespace {

// Reads `json` into new parameters of `type`; writes them and reads the text back; the two must
// agree. Refusal by JSON::Exception is allowed.
std::string RoundTrip(AudioCodecType type, const JSON::Value& json) {
  const media::CodecParametersPtr parameters = media::CodecParameters::Create(type);
  try {
    // Refusal has to come as an exception; a plain false counts as a failure.
    if (!parameters->FromJson(json)) return "FromJson returned false";
  } catch (const JSON::Exception&) {
    return {};
  }
  JSON::Value written;
  written.MakeObject();
  parameters->ToJson(written);
  const media::CodecParametersPtr back = media::CodecParameters::Create(type);
  try {
    back->FromJson(written);
  } catch (const JSON::Exception& error) {
    // Text that the parameters wrote themselves must be readable, so here an exception is a
    // failure, unlike in the first read.
    return std::string("own JSON refused: ") + error.what();
  }
  // G.726 parameters all compare equal; their text tells them apart.
  if (!back->Equals(*parameters) || back->ToString() != parameters->ToString()) {
    return "round trip differs: " + WideToUtf8(written.ToString());
  }
  // The results are ignored, since accepted parameters need not suit these formats. The calls only
  // have to return normally.
  for (const uint32_t channels : {1u, 2u, 6u}) {
    const media::AudioFormat format(type, 48000, channels, parameters);
    (void)parameters->IsValid(format);
    (void)format.ToString();
  }
  return {};
}

}  // namespace

std::string CheckParametersInput(std::string_view bytes) {
  const media::impl::LibraryInitTerm library;
  JSON::Value json;
  // Text that does not parse, or parses to something other than an object, passes at once.
  if (!JSON::ParseText(Utf8ToWide(bytes), json) || json.GetType() != JSON::ValueType::Object) return {};
  for (const AudioCodecType type : {AudioCodecType::OPUS, AudioCodecType::CompressedPCM, AudioCodecType::G726}) {
    std::string failure = RoundTrip(type, json);
    if (!failure.empty()) return Name(type) + ": " + failure;
  }
  // The format reader is not put through a round trip. It may refuse with a JSON exception, and
  // whatever it accepts must survive the validity check and the text output.
  media::AudioFormat format;
  try {
    (void)format.FromJson(json);
    (void)format.IsValid();
    (void)format.ToString();
  } catch (const JSON::Exception&) {
  }
  return {};
}

}  // namespace test_support
