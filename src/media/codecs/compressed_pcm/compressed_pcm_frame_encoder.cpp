/*
 * Gates interleaved float audio channel by channel and packs it into frames that end at a byte
 * limit. Setup must succeed before EncodeFrame, which walks the sample frames, lets each gate
 * decide whether its channel joins the mask, and asks TooLong whether the frame still fits.
 * WriteFrame then picks the silent, full or masked form from the number of active channels. The
 * mask and its count describe one frame and are cleared after it, while the gates carry their
 * state from frame to frame.
 */
#include "media/codecs/compressed_pcm/compressed_pcm_frame_encoder.h"

#include <algorithm>
#include <cstring>

#include "media/audio_sample_traits.h"
#include "media/buffers/audio_buffer.h"

namespace media {
namespace {

// A silent frame counts its samples in 16 bits.
constexpr uint64_t kMaxFrameSamples = 0xFFFF;

// The gates' level detector: attack and release time constants in ms.
constexpr double kGateAttackMs = 0.016927;
constexpr double kGateReleaseMs = 28.912;

}  // namespace

bool CompressedPcmFrameEncoder::Setup(uint32_t channels, uint32_t sampleRate, AudioCodecType sampleType,
                                      uint64_t frameSamples, uint64_t maxEncodedLength, double thresholdDb,
                                      double holdMs) {
  const AudioSampleTraits& traits = GetAudioSampleTraits(sampleType);
  const auto format = convert::ToSampleFormat(static_cast<int32_t>(traits.BitsPerSample), traits.IsFloat);
  // Refused before any member changes, so the earlier set-up survives; a gate that refuses further
  // down leaves the new values in place.
  if (!format || channels == 0) return false;
  _sampleType = sampleType;
  _channels = channels;
  _bytesPerSample = traits.BytesPerSample;
  _convert = convert::GetSampleRunConverter(*format, convert::SampleFormat::Float32);
  _frameSamples = frameSamples;
  _maxEncodedLength = maxEncodedLength;
  _maskedHeaderLength = GetCompressedPcmMaskedHeaderLength(channels);
  _mask = ChannelBitMask(channels, false);
  _active = 0;
  _newlyActive.clear();
  // EncodeFrame is noexcept, so the room for both lists is taken here: at most one entry per
  // channel, and for the runs, which have gaps between them, half of that rounded up.
  _newlyActive.reserve(channels);
  _runs.clear();
  _runs.reserve(channels);
  _gates.assign(channels, dsp::NoiseGate());
  dsp::NoiseGateParams params;
  params.SampleRate = sampleRate;
  params.ThresholdDb = thresholdDb;
  params.HoldMs = holdMs;
  params.AttackMs = kGateAttackMs;
  params.ReleaseMs = kGateReleaseMs;
  for (dsp::NoiseGate& gate : _gates) {
    if (!gate.Setup(params)) return false;
    gate.Reset();
  }
  return true;
}

void CompressedPcmFrameEncoder::ResetGates() noexcept {
  _mask.Clear();
  _active = 0;
  for (dsp::NoiseGate& gate : _gates) gate.Reset();
}

bool CompressedPcmFrameEncoder::TooLong(uint64_t samples) const noexcept {
  // Full and masked frames compare their length less one, so they may fill the limit exactly; a
  // silent frame compares its whole four bytes.
  uint64_t length = 4;
  // The form is chosen by the same two tests as in WriteFrame; a change to one must be made in
  // both, or the limit is tested for a form that is not written.
  if (_active == _channels) {
    length = uint64_t{_channels} * _bytesPerSample * samples + 1;
  } else if (_active != 0) {
    length = _maskedHeaderLength + _active * _bytesPerSample * samples + 1;
  }
  return length >= _maxEncodedLength;
}

CompressedPcmFrameEncoder::Frame CompressedPcmFrameEncoder::EncodeFrame(AudioBuffer& buffer, uint64_t position,
                                                                        uint8_t* out) noexcept {
  if (_channels == 0 || buffer.GetCodecType() != AudioCodecType::PCM32Float || buffer.GetNumChans() != _channels) {
    return {};
  }
  const uint64_t frames = buffer.GetNumFrames();
  // Checked before the subtraction below, which would wrap for a position past the end.
  if (position >= frames) return {};
  auto* samples = reinterpret_cast<float*>(buffer.GetFramePointer(position));
  if (samples == nullptr) return {};
  const uint64_t available = std::min({_frameSamples, frames - position, kMaxFrameSamples});

  uint64_t count = 0;
  for (uint64_t k = 1; k <= available; ++k) {
    _newlyActive.clear();
    float* frame = samples + (k - 1) * _channels;
    for (uint32_t c = 0; c < _channels; ++c) {
      if (_gates[c].Process(frame[c])) {
        if (!_mask.Test(c)) {
          _mask.Set(c);
          _newlyActive.push_back(c);
        }
      } else {
        // The zero may still be sent: a channel that opens anywhere in the frame is carried for
        // the frame's whole length, silent where its gate was closed.
        frame[c] = 0.0f;
      }
    }
    // A late opening costs bytes for the earlier samples too. With two-byte samples, a second
    // channel opening at k = 100 takes the payload from 200 to 400 bytes, so the limit is tested
    // after the count has grown.
    _active += _newlyActive.size();
    if (TooLong(k)) {
      if (k == 1) {
        // Not even one sample frame fits this form: it goes out as a one-sample full frame, which
        // the parameters' check guarantees to fit.
        _mask.SetAll();
        _active = _channels;
        count = 1;
      } else {
        // The frame ends before this sample frame: its channels do not count.
        for (const uint32_t c : _newlyActive) _mask.Unset(c);
        // Mask and count are back at the state that passed for k - 1, so WriteFrame picks the form
        // that was found to fit.
        _active -= _newlyActive.size();
        count = k - 1;
      }
      break;
    }
    count = k;
  }
  const uint64_t bytes = WriteFrame(samples, count, out);
  _mask.Clear();
  _active = 0;
  return {bytes, count};
}

void CompressedPcmFrameEncoder::CollectActiveRuns() {
  _runs.clear();
  for (uint32_t c = 0; c < _channels;) {
    if (!_mask.Test(c)) {
      ++c;
      continue;
    }
    const uint32_t first = c;
    while (c < _channels && _mask.Test(c)) ++c;
    // Channels 0, 1 and 4 of six give (0, 2) and (4, 1), so neighbours are converted in one call.
    _runs.emplace_back(first, c - first);
  }
}

uint64_t CompressedPcmFrameEncoder::WriteFrame(const float* samples, uint64_t count, uint8_t* out) noexcept {
  CompressedPcmFrameHeader header;
  if (_active == 0) {
    header.Set(_sampleType, _channels, count);
    std::memcpy(out, header.Bytes.data(), CompressedPcmFrameHeader::kSilentLength);
    return CompressedPcmFrameHeader::kSilentLength;
  }
  if (_active == _channels) {
    header.SetFull(_sampleType, _channels);
    std::memcpy(out, header.Bytes.data(), CompressedPcmFrameHeader::kFullLength);
    _convert(out + CompressedPcmFrameHeader::kFullLength, samples, count * _channels);
    return CompressedPcmFrameHeader::kFullLength + count * _channels * _bytesPerSample;
  }
  header.SetKind(CompressedPcmFrameKind::Masked, _sampleType, _channels);
  std::memcpy(out, header.Bytes.data(), CompressedPcmFrameHeader::kFullLength);
  std::memcpy(out + CompressedPcmFrameHeader::kFullLength, _mask.GetBytes().data(), _mask.GetBytes().size());
  uint8_t* write = out + _maskedHeaderLength;
  CollectActiveRuns();
  for (uint64_t k = 0; k < count; ++k) {
    const float* frame = samples + k * _channels;
    // The carried samples are packed without gaps in rising channel order; runs (0, 2) and (4, 1)
    // with two-byte samples take 6 bytes per sample frame.
    for (const auto& [first, length] : _runs) {
      _convert(write, frame + first, length);
      write += uint64_t{length} * _bytesPerSample;
    }
  }
  return static_cast<uint64_t>(write - out);
}

}  // namespace media
