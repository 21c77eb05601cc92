// The one unit that calls the G.726 coder of spandsp.
#include "media/codecs/g726/codec_impl_g7xx.h"

#include <climits>

extern "C" {
#include <spandsp.h>
}

#include "media/codecs/g726/g726_audio_codec_parameters.h"

namespace g726 {
namespace {

// Our coding numbers (Linear 1, Ulaw 2, Alow 3) in the coder's numbering; -1 for others.
int ToCoderCoding(int32_t encoding) noexcept {
  switch (encoding) {
    case media::kG726EncodingLinear: return G726_ENCODING_LINEAR;
    case media::kG726EncodingUlaw: return G726_ENCODING_ULAW;
    case media::kG726EncodingAlow: return G726_ENCODING_ALAW;
    default: return -1;
  }
}

// Setup recognises an unknown value by the -1, as the coder's own numbers are not negative.
int ToCoderPacking(int32_t packing) noexcept {
  switch (packing) {
    case media::kG726PackingNone: return G726_PACKING_NONE;
    case media::kG726PackingLeft: return G726_PACKING_LEFT;
    case media::kG726PackingRight: return G726_PACKING_RIGHT;
    default: return -1;
  }
}

// The coder makes one code word per sample at 8000 Hz, so 16000 bit/s gives 2 bits and 40000 gives
// 5.
uint32_t BitsPerWord(uint32_t bitRate) noexcept { return bitRate / 8000; }

}  // namespace

CodecImplG7XX::~CodecImplG7XX() { ReleaseCore(); }

void CodecImplG7XX::ReleaseCore() noexcept {
  if (_state != nullptr) g726_free(_state);
  // Cleared so that the destructor does not free the state again after SetBitrate has released it.
  _state = nullptr;
}

bool CodecImplG7XX::Setup(const media::G726AudioCodecParametersData& parameters) {
  const uint32_t bitRate = parameters.GetBitRate();
  if (bitRate == 0) return false;
  // A frame must fill whole bytes: at 5 bits a word, 160 samples make 800 bits and pass, 20 make
  // 100 and do not. The test applies to every packing, the unpacked one included.
  if (uint64_t{parameters.FrameSizeSamples} * BitsPerWord(bitRate) % 8 != 0) return false;
  const int coding = ToCoderCoding(parameters.Encoding);
  const int packing = ToCoderPacking(parameters.Packing);
  if (coding < 0 || packing < 0) return false;
  g726_state_t* state = g726_init(nullptr, static_cast<int>(bitRate), coding, packing);
  if (state == nullptr) return false;
  // The old state goes only once the new one exists, so a failed Setup leaves the coder as it was.
  ReleaseCore();
  _state = state;
  _frameSamples = parameters.FrameSizeSamples;
  _bitRate = bitRate;
  _bitsPerWord = BitsPerWord(bitRate);
  _coding = coding;
  _packing = packing;
  return true;
}

uint64_t CodecImplG7XX::BytesForSamples(uint64_t samples) const noexcept {
  if (_state == nullptr) return 0;
  // Unpacked, every code word takes a byte of its own.
  if (_packing == G726_PACKING_NONE) return samples;
  if (samples > UINT64_MAX / _bitsPerWord) return 0;
  const uint64_t bits = samples * _bitsPerWord;
  return bits % 8 == 0 ? bits / 8 : 0;
}

uint64_t CodecImplG7XX::SamplesForBytes(uint64_t bytes) const noexcept {
  if (_state == nullptr) return 0;
  if (_packing == G726_PACKING_NONE) return bytes;
  if (bytes > UINT64_MAX / 8) return 0;
  const uint64_t bits = bytes * 8;
  // At 3 bits a word, 3 bytes hold 8 words, while 4 bytes leave 2 bits over and give 0.
  return bits % _bitsPerWord == 0 ? bits / _bitsPerWord : 0;
}

int32_t CodecImplG7XX::GetBitrate() const noexcept {
  return _state != nullptr ? static_cast<int32_t>(_bitRate) : -1;
}

int32_t CodecImplG7XX::SetBitrate(uint32_t bitsPerSecond) {
  if (_state == nullptr) return -1;
  // The range test comes first because the cast to int depends on it. Passing the existing state
  // initialises it again in place, so the predictor starts afresh at the new rate.
  if (bitsPerSecond > INT_MAX ||
      g726_init(_state, static_cast<int>(bitsPerSecond), _coding, _packing) == nullptr) {
    ReleaseCore();
    return -1;
  }
  _bitRate = bitsPerSecond;
  _bitsPerWord = BitsPerWord(bitsPerSecond);
  return static_cast<int32_t>(bitsPerSecond);
}

size_t CodecImplG7XX::Encode(uint8_t* codes, const int16_t* samples, uint64_t count) noexcept {
  // BytesForSamples also gives 0 for no samples, so a count of 0 is let through separately.
  // Refusing partial bytes leaves no stray bits for the next call. The caller provides
  // BytesForSamples(count) bytes at codes.
  if (_state == nullptr || count > INT_MAX || (count != 0 && BytesForSamples(count) == 0)) return 0;
  const int written = g726_encode(_state, codes, samples, static_cast<int>(count));
  return written > 0 ? static_cast<size_t>(written) : 0;
}

size_t CodecImplG7XX::Decode(int16_t* samples, const uint8_t* codes, uint64_t bytes) noexcept {
  // The caller provides room for SamplesForBytes(bytes) values at samples; it is not checked here.
  if (_state == nullptr || bytes > INT_MAX || (bytes != 0 && SamplesForBytes(bytes) == 0)) return 0;
  const int written = g726_decode(_state, samples, codes, static_cast<int>(bytes));
  return written > 0 ? static_cast<size_t>(written) : 0;
}

}  // namespace g726
