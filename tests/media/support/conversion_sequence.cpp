/*
 * Applies random operations to an AudioBuffer and to a naive Block model side by side and reports
 * the first difference. Each seed gives one Sequence, which draws a format, layout and channel
 * count and then runs one to six operations. An operation calls the buffer, compares the result,
 * and brings the model to the state the buffer should now have; after it the whole buffer is
 * compared with the model. The next operation starts from that state, so a wrong model update
 * shows up as a buffer failure. All draws come from one generator, so adding, removing or
 * reordering them changes what a given seed runs.
 */
#include "support/conversion_sequence.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "convert/channels/channel_mask.h"
#include "media/buffers/audio_buffer.h"
#include "media/buffers/audio_buffer_ptr.h"
#include "media/memory/aligned_memory_buffer.h"
#include "support/buffer_model.h"

namespace media::differential {
namespace {

// Fills fresh memory and read destinations. Bytes that should have been written but were not stay
// at this value, and bytes that should have been left alone no longer have it.
constexpr uint8_t kUnwritten = 0xCD;

// Filling each block means that a buffer which relies on new memory being zero differs from the
// model's silence. A failed allocation returns null.
void* PatternedAllocate(size_t alignment, size_t bytes) {
  void* block = nullptr;
  if (posix_memalign(&block, alignment, bytes) != 0) return nullptr;
  std::memset(block, kUnwritten, bytes);
  return block;
}

// Holds a buffer, its model, the trace of operations and the first failure. Run does not clear the
// trace or the failure, so each object serves for one run.
class Sequence {
 public:
  explicit Sequence(uint64_t seed) : _random(seed) {}

  // Runs one sequence of operations; empty when the buffer followed the model throughout.
  std::string Run() {
    // The model starts with no frames, to match a buffer constructed without a frame count. The
    // first operation therefore meets an empty buffer.
    _model = RandomBlock(RandomFormat(), Chance(2), 1 + Below(9), 0);
    _buffer = AudioBufferPtr(std::make_shared<AudioFormat>(CodecTypeOf(_model.format, _model.planar), 48000,
                                                           _model.channels));
    Note("buffer " + Describe(_model));
    const int operations = 1 + static_cast<int>(Below(6));
    // Stops at the first failure, because buffer and model no longer agree and later differences
    // would only be consequences of it.
    for (int i = 0; i < operations && _failure.empty(); ++i) {
      RunOne();
      if (_failure.empty()) CheckBuffer();
    }
    return _failure.empty() ? std::string() : _failure + "\n" + _trace;
  }

 private:
  // Gives 0 to n - 1; n must not be zero.
  uint64_t Below(uint64_t n) { return _random() % n; }
  // True once in oneIn draws on average, so Chance(2) is an even choice and a larger number makes
  // the case rarer.
  bool Chance(uint64_t oneIn) { return Below(oneIn) == 0; }
  // The 6 is the length of kFormats and has to follow it when a format is added.
  SampleFormat RandomFormat() { return kFormats[Below(6)]; }
  // Mostly small counts, sometimes beyond the buffer.
  uint64_t RandomFrames() { return Below(4) == 0 ? Below(3) : Below(24); }
  // A quarter of the draws select everything, a quarter a single bit from 0 to 9, and half a
  // random set of the low ten bits. Buffers have 1 to 9 channels, so masks that select nothing do
  // occur: bit 5 alone on a 2-channel buffer.
  uint32_t RandomMask() {
    switch (Below(4)) {
      case 0: return ~0u;
      case 1: return 1u << Below(10);
      default: return static_cast<uint32_t>(_random()) & 0x3FF;
    }
  }

  Block RandomBlock(SampleFormat format, bool planar, uint32_t channels, uint64_t frames) {
    Block block(format, planar, channels, frames);
    block.Randomise(_random);
    return block;
  }

  static std::string Describe(const Block& block) {
    std::ostringstream text;
    text << Bits(block.format) << (IsFloat(block.format) ? "f" : "i") << (block.planar ? " planar " : " interleaved ")
         << block.channels << "ch " << block.frames << "fr";
    return text.str();
  }

  void Note(const std::string& line) { _trace += "  " + line + "\n"; }
  // Keeps only the first message, since a single operation can fail several comparisons.
  void Fail(const std::string& what) {
    if (_failure.empty()) _failure = what;
  }
  void ExpectResult(uint64_t actual, uint64_t expected, const char* operation) {
    if (actual != expected) {
      Fail(std::string(operation) + ": result " + std::to_string(actual) + ", expected " + std::to_string(expected));
    }
  }
  void ExpectBytes(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected, const char* what) {
    if (actual == expected) return;
    // When one side is just longer, the reported position is the length of the shorter one: 8
    // bytes against 12 that begin alike differ first at byte 8.
    size_t first = 0;
    while (first < std::min(actual.size(), expected.size()) && actual[first] == expected[first]) ++first;
    Fail(std::string(what) + ": " + std::to_string(actual.size()) + " bytes, expected " +
         std::to_string(expected.size()) + "; first difference at byte " + std::to_string(first));
  }

  void CheckBuffer() {
    const uint8_t* data = _buffer->GetData();
    // A buffer without a data pointer counts as empty, so it passes only if the model holds no
    // bytes either.
    const std::vector<uint8_t> actual = data != nullptr ? std::vector<uint8_t>(data, data + _buffer->GetDataSize())
                                                        : std::vector<uint8_t>();
    ExpectBytes(actual, _model.bytes, "buffer data");
    if (data == nullptr) return;
    // The guard bytes must be zero. Fresh memory is filled with a non-zero pattern, so the buffer
    // must have cleared them itself, and a stray non-zero write shows. Counting from 1 makes
    // data[-1] the nearest guard byte.
    for (size_t i = 1; i <= AlignedMemoryBuffer::kGuardBytes; ++i) {
      if (data[-static_cast<ptrdiff_t>(i)] != 0) Fail("guard before the data written");
    }
    for (size_t i = 0; i < AlignedMemoryBuffer::kGuardBytes; ++i) {
      // The rear guard begins after the capacity, not after the data in use, so the bytes between
      // size and capacity are not checked.
      if (data[_buffer->GetCapacity() + i] != 0) Fail("guard after the capacity written");
    }
  }

  // Grows the model for a write of `count` frames at `position`; every new frame starts silent,
  // so the frames the write skips stay silence.
  void GrowModel(uint64_t position, uint64_t count) {
    // Never shortens the model. With 10 frames, writing 4 at position 3 keeps 10, while writing 4
    // at position 15 gives 19 with frames 10 to 14 silent.
    if (position + count > _model.frames) _model.Resize(position + count);
  }

  // With a single channel, planar and interleaved samples lie in the same order, so a planar mono
  // buffer also takes interleaved data in place.
  bool Interleavable() const { return !_model.planar || _model.channels == 1; }

  void RunOne() {
    // The number drawn from must match the number of operations. The last one is reached through
    // default, so a new case needs both the bound and the numbering adjusted.
    switch (Below(19)) {
      case 0: return ReadFloatOrConverted(true);
      case 1: return ReadFloatOrConverted(false);
      case 2: return ReadFloatChannels();
      case 3: return ReadFloatByMask();
      case 4: return ReadChannelsAt();
      case 5: return WriteFloatOrConverted(true);
      case 6: return WriteFloatOrConverted(false);
      case 7: return WriteChannels();
      case 8: return WriteChannelsAt();
      case 9: return WriteAt();
      case 10: return WriteChannelsByMask();
      case 11: return SelectChannels();
      case 12: return MixAt();
      case 13: return WriteDownmixAt();
      case 14: return CopyFrames();
      case 15: return ConvertFrom();
      case 16: return DropFrontFrames();
      case 17: return SilenceChannels();
      default: return SilenceFrames();
    }
  }

  // --- reads ---

  void ReadFloatOrConverted(bool asFloat) {
    const SampleFormat format = asFloat ? SampleFormat::Float32 : RandomFormat();
    const bool planar = Chance(2);
    // Once in eight draws the channel count is picked anew and may not match the buffer's. The
    // read must then return 0.
    const uint32_t channels = Chance(8) ? 1 + static_cast<uint32_t>(Below(9)) : _model.channels;
    Block out(format, planar, channels, _model.frames, kUnwritten);
    // Copied before the call, while it still holds only the pattern, so a refused read has to
    // leave the destination untouched.
    Block expected = out;
    const bool accepted = channels == _model.channels && _model.frames != 0;
    if (accepted) {
      for (uint32_t c = 0; c < channels; ++c) {
        for (uint64_t f = 0; f < _model.frames; ++f) ConvertSample(expected.At(c, f), format, _model.At(c, f), _model.format);
      }
    }
    Note(std::string(asFloat ? "ReadFloat " : "ReadConverted ") + Describe(out));
    const uint64_t result = asFloat ? _buffer->ReadFloat(reinterpret_cast<float*>(out.bytes.data()), channels, planar)
                                    : _buffer->ReadConverted(out.bytes.data(), Bits(format), IsFloat(format), channels, planar);
    ExpectResult(result, accepted ? _model.frames : 0, "read");
    ExpectBytes(out.bytes, expected.bytes, "read destination");
  }

  void ReadFloatChannels() {
    // Each array is two samples longer than the read, and this tail must keep the pattern, which
    // reveals a write past the last frame.
    std::vector<std::vector<float>> arrays(_model.channels, std::vector<float>(_model.frames + 2));
    std::vector<float*> pointers;
    for (auto& array : arrays) {
      std::memset(array.data(), kUnwritten, array.size() * sizeof(float));
      // A null pointer means that this channel is skipped. The expected result is still the full
      // frame count, even if every pointer is null.
      pointers.push_back(Chance(4) ? nullptr : array.data());
    }
    auto expected = arrays;
    for (uint32_t c = 0; c < _model.channels; ++c) {
      if (pointers[c] == nullptr) continue;
      for (uint64_t f = 0; f < _model.frames; ++f) {
        ConvertSample(reinterpret_cast<uint8_t*>(&expected[c][f]), SampleFormat::Float32, _model.At(c, f), _model.format);
      }
    }
    Note("ReadFloatChannels");
    ExpectResult(_buffer->ReadFloatChannels(pointers.data(), _model.channels), _model.frames, "ReadFloatChannels");
    for (uint32_t c = 0; c < _model.channels; ++c) {
      // Comparing bytes rather than floats makes the match exact, down to the sign of a zero.
      if (std::memcmp(arrays[c].data(), expected[c].data(), arrays[c].size() * sizeof(float)) != 0) Fail("ReadFloatChannels array");
    }
  }

  void ReadFloatByMask() {
    const uint32_t mask = RandomMask();
    const bool planar = Chance(2);
    const uint32_t selected = convert::CountMaskChannels(_model.channels, mask);
    // The block needs at least one channel even if the mask selects none. The call itself still
    // gets the true count of 0 and has to refuse it.
    Block out(SampleFormat::Float32, planar, std::max(selected, 1u), _model.frames, kUnwritten);
    Block expected = out;
    const bool accepted = selected != 0 && _model.frames != 0;
    if (accepted) {
      // Selected channels are packed together in rising order: mask 5 on 3 channels puts channel 0
      // first and channel 2 second.
      uint32_t j = 0;
      for (uint32_t c = 0; c < _model.channels; ++c) {
        if ((mask >> c & 1u) == 0) continue;
        for (uint64_t f = 0; f < _model.frames; ++f) {
          ConvertSample(expected.At(j, f), SampleFormat::Float32, _model.At(c, f), _model.format);
        }
        ++j;
      }
    }
    Note("ReadFloatByMask mask " + std::to_string(mask) + (planar ? " planar" : ""));
    const uint64_t result = _buffer->ReadFloatByMask(reinterpret_cast<float*>(out.bytes.data()), selected, mask, planar);
    ExpectResult(result, accepted ? _model.frames : 0, "ReadFloatByMask");
    ExpectBytes(out.bytes, expected.bytes, "ReadFloatByMask destination");
  }

  void ReadChannelsAt() {
    const SampleFormat format = RandomFormat();
    const uint32_t bytes = convert::BytesPerSample(format);
    // The offset counts samples in the destination arrays, while the start counts frames in the
    // buffer. Samples before the offset must keep the pattern, as must the two spare ones at the
    // end.
    const uint64_t offset = Below(3);
    const uint64_t count = RandomFrames();
    const uint64_t start = RandomFrames();
    std::vector<std::vector<uint8_t>> arrays(_model.channels,
                                             std::vector<uint8_t>((offset + count + 2) * bytes, kUnwritten));
    std::vector<void*> pointers;
    for (auto& array : arrays) pointers.push_back(Chance(5) ? nullptr : array.data());
    auto expected = arrays;
    // The read is cut at the end of the buffer: 8 frames, start 5 and count 10 give 3. Comparing
    // first keeps the unsigned subtraction from wrapping when the start lies past the end.
    const uint64_t n = start < _model.frames ? std::min(count, _model.frames - start) : 0;
    for (uint32_t c = 0; c < _model.channels; ++c) {
      if (pointers[c] == nullptr) continue;
      for (uint64_t i = 0; i < n; ++i) {
        ConvertSample(expected[c].data() + (offset + i) * bytes, format, _model.At(c, start + i), _model.format);
      }
    }
    Note("ReadChannelsAt start " + std::to_string(start) + " count " + std::to_string(count));
    const uint64_t result = _buffer->ReadChannelsAt(pointers.data(), Bits(format), IsFloat(format), offset, count, start);
    ExpectResult(result, n, "ReadChannelsAt");
    for (uint32_t c = 0; c < _model.channels; ++c) ExpectBytes(arrays[c], expected[c], "ReadChannelsAt array");
  }

  // --- writes ---

  void WriteFloatOrConverted(bool asFloat) {
    const Block src = RandomBlock(asFloat ? SampleFormat::Float32 : RandomFormat(), Chance(2), _model.channels,
                                  RandomFrames());
    Note(std::string(asFloat ? "WriteFloat " : "WriteConverted ") + Describe(src));
    const uint64_t result =
        asFloat ? _buffer->WriteFloat(reinterpret_cast<const float*>(src.bytes.data()), src.frames, src.channels, src.planar)
                : _buffer->WriteConverted(src.bytes.data(), Bits(src.format), IsFloat(src.format), src.frames,
                                          src.channels, src.planar);
    // An empty write returns 0 and leaves the old contents, so the model is not touched.
    if (src.frames == 0) return ExpectResult(result, 0, "write");
    ExpectResult(result, src.frames, "write");
    // A full write replaces everything, including the length, so 3 frames written over 20 leave 3.
    // The new block is built apart from the old model because nothing of it survives.
    Block next(_model.format, _model.planar, _model.channels, src.frames);
    for (uint32_t c = 0; c < src.channels; ++c) {
      for (uint64_t f = 0; f < src.frames; ++f) ConvertSample(next.At(c, f), next.format, src.At(c, f), src.format);
    }
    _model = std::move(next);
  }

  // One random array per channel of `frames` + offset samples; some channels without an array.
  struct Arrays {
    SampleFormat format;
    std::vector<std::vector<uint8_t>> storage;
    // These point into storage. Moving the struct or growing the outer vector keeps the inner
    // arrays where they are, but a copy would still point into the original.
    std::vector<const void*> pointers;
    // Must not be called for a channel whose pointer is null; the callers check that first.
    const uint8_t* Sample(uint32_t c, uint64_t i) const {
      return static_cast<const uint8_t*>(pointers[c]) + i * convert::BytesPerSample(format);
    }
  };
  Arrays RandomArrays(uint64_t samples) {
    Arrays arrays{RandomFormat(), {}, {}};
    for (uint32_t c = 0; c < _model.channels; ++c) {
      Block block = RandomBlock(arrays.format, false, 1, samples);
      // The bytes are moved into storage before their address is taken, so the pointer does not
      // refer to the local block.
      arrays.storage.push_back(std::move(block.bytes));
      arrays.pointers.push_back(Chance(5) ? nullptr : arrays.storage.back().data());
    }
    return arrays;
  }

  void WriteChannels() {
    const uint64_t frames = RandomFrames();
    const Arrays arrays = RandomArrays(frames);
    Note("WriteChannels " + std::to_string(frames));
    const uint64_t result = _buffer->WriteChannels(arrays.pointers.data(), Bits(arrays.format), IsFloat(arrays.format),
                                                   frames, _model.channels);
    if (frames == 0) return ExpectResult(result, 0, "WriteChannels");
    ExpectResult(result, frames, "WriteChannels");
    // Resizing, unlike building a new block, keeps the samples of channels that have no array. For
    // such a channel, going from 10 frames to 15 keeps the first 10 and adds 5 silent ones.
    _model.Resize(frames);
    for (uint32_t c = 0; c < _model.channels; ++c) {
      if (arrays.pointers[c] == nullptr) continue;
      for (uint64_t f = 0; f < frames; ++f) ConvertSample(_model.At(c, f), _model.format, arrays.Sample(c, f), arrays.format);
    }
  }

  void WriteChannelsAt() {
    const uint64_t position = RandomFrames();
    const uint64_t count = RandomFrames();
    const uint64_t offset = Below(3);
    // The arrays hold the offset as well as the count, so the last sample read is the last one
    // present: offset 2 and count 5 need 7 samples.
    const Arrays arrays = RandomArrays(offset + count);
    Note("WriteChannelsAt " + std::to_string(position) + " count " + std::to_string(count));
    const uint64_t result = _buffer->WriteChannelsAt(position, arrays.pointers.data(), Bits(arrays.format),
                                                     IsFloat(arrays.format), offset, count);
    ExpectResult(result, count, "WriteChannelsAt");
    // Writing no frames must not lengthen the buffer, even when the position lies past its end.
    if (count == 0) return;
    GrowModel(position, count);
    for (uint32_t c = 0; c < _model.channels; ++c) {
      if (arrays.pointers[c] == nullptr) continue;
      for (uint64_t i = 0; i < count; ++i) {
        ConvertSample(_model.At(c, position + i), _model.format, arrays.Sample(c, offset + i), arrays.format);
      }
    }
  }

  void WriteAt() {
    const uint64_t position = RandomFrames();
    const Block src = RandomBlock(RandomFormat(), false, _model.channels, RandomFrames());
    Note("WriteAt " + std::to_string(position) + " " + Describe(src));
    const uint64_t result = _buffer->WriteAt(src.bytes.data(), Bits(src.format), IsFloat(src.format), position, src.frames);
    // The source is interleaved, so a planar buffer with several channels refuses it with 0 and
    // keeps its contents.
    if (src.frames == 0 || !Interleavable()) return ExpectResult(result, 0, "WriteAt");
    ExpectResult(result, src.frames, "WriteAt");
    GrowModel(position, src.frames);
    for (uint32_t c = 0; c < src.channels; ++c) {
      for (uint64_t i = 0; i < src.frames; ++i) ConvertSample(_model.At(c, position + i), _model.format, src.At(c, i), src.format);
    }
  }

  void WriteChannelsByMask() {
    const uint32_t mask = RandomMask();
    const uint32_t selected = convert::CountMaskChannels(_model.channels, mask);
    const Block src = RandomBlock(RandomFormat(), Chance(2), std::max(selected, 1u), RandomFrames());
    Note("WriteChannelsByMask mask " + std::to_string(mask) + " " + Describe(src));
    const uint64_t result = _buffer->WriteChannelsByMask(src.bytes.data(), Bits(src.format), IsFloat(src.format),
                                                         src.frames, selected, mask, src.planar);
    // A mask without a channel in the buffer is refused before anything changes, so the length
    // stays as it was.
    if (selected == 0 || src.frames == 0) return ExpectResult(result, 0, "WriteChannelsByMask");
    ExpectResult(result, src.frames, "WriteChannelsByMask");
    // The length becomes that of the source. Channels outside the mask keep their samples up to it
    // and are silent beyond their old end.
    _model.Resize(src.frames);
    uint32_t j = 0;
    for (uint32_t c = 0; c < _model.channels; ++c) {
      if ((mask >> c & 1u) == 0) continue;
      for (uint64_t f = 0; f < src.frames; ++f) ConvertSample(_model.At(c, f), _model.format, src.At(j, f), src.format);
      ++j;
    }
  }

  void SelectChannels() {
    // A source whose mask selects as many channels as the buffer has, or now and then not.
    const uint32_t srcChannels = _model.channels + static_cast<uint32_t>(Below(4));
    uint32_t mask = 0;
    std::vector<uint32_t> order(srcChannels);
    for (uint32_t c = 0; c < srcChannels; ++c) order[c] = c;
    std::shuffle(order.begin(), order.end(), _random);
    // The shuffled order holds each source channel once, so its first entries set exactly as many
    // bits as the buffer has channels. For 2 of 4 channels, the order 3, 1, 0, 2 gives mask 10.
    for (uint32_t i = 0; i < _model.channels; ++i) mask |= 1u << order[i];
    // Once in ten draws the mask is replaced by one that need not select the right number, to
    // reach the refusal below.
    if (Chance(10)) mask = RandomMask();
    const Block src = RandomBlock(RandomFormat(), Chance(2), srcChannels, RandomFrames());
    Note("SelectChannels mask " + std::to_string(mask) + " " + Describe(src));
    const uint64_t result = _buffer->SelectChannels(src.bytes.data(), Bits(src.format), IsFloat(src.format), src.frames,
                                                    srcChannels, mask, src.planar);
    if (src.frames == 0 || convert::CountMaskChannels(srcChannels, mask) != _model.channels) {
      return ExpectResult(result, 0, "SelectChannels");
    }
    ExpectResult(result, src.frames, "SelectChannels");
    Block next(_model.format, _model.planar, _model.channels, src.frames);
    // The selected channels land in rising order of their source number, not in shuffled order:
    // mask 10 brings source channel 1 to channel 0 and source channel 3 to channel 1.
    uint32_t j = 0;
    for (uint32_t c = 0; c < srcChannels; ++c) {
      if ((mask >> c & 1u) == 0) continue;
      for (uint64_t f = 0; f < src.frames; ++f) ConvertSample(next.At(j, f), next.format, src.At(c, f), src.format);
      ++j;
    }
    _model = std::move(next);
  }

  // Mixes `count` frames of an interleaved source holding only the selected channels.
  uint64_t ExpectedMix(const Block& src, uint64_t srcStart, uint32_t mask, uint64_t position, uint64_t count,
                       double dstGain, double srcGain) {
    // Only float buffers that can take interleaved data are mixed into. The check comes before the
    // model grows, so a refused mix leaves its length alone.
    if (count == 0 || !IsFloat(_model.format) || !Interleavable()) return 0;
    // Growing first means that frames past the old end are mixed with silence. This happens even
    // if the mask selects nothing, in which case the count is still returned.
    GrowModel(position, count);
    for (uint64_t i = 0; i < count; ++i) {
      uint32_t j = 0;
      // The limit of 32 keeps the shift of the 32-bit mask defined.
      for (uint32_t c = 0; c < _model.channels && c < 32; ++c) {
        if ((mask >> c & 1u) == 0) continue;
        // The source index advances for selected channels only and starts again at 0 for each
        // frame, as the source holds no samples for the others.
        MixSample(_model.At(c, position + i), _model.format, src.At(j++, srcStart + i), src.format, dstGain, srcGain);
      }
    }
    return count;
  }

  void MixAt() {
    const uint32_t mask = RandomMask();
    const Block src = RandomBlock(RandomFormat(), false, std::max(convert::CountMaskChannels(_model.channels, mask), 1u),
                                  RandomFrames());
    const uint64_t position = RandomFrames();
    const double dstGain = Chance(2) ? 1.0 : 0.5;
    const double srcGain = Chance(2) ? 0.25 : -1.0;
    Note("MixAt mask " + std::to_string(mask) + " at " + std::to_string(position) + " " + Describe(src));
    const uint64_t result = _buffer->MixAt(src.bytes.data(), Bits(src.format), IsFloat(src.format), mask, position,
                                           src.frames, dstGain, srcGain);
    // ExpectedMix updates the model as well as returning the count, so it must run exactly once
    // for each MixAt call.
    ExpectResult(result, ExpectedMix(src, 0, mask, position, src.frames, dstGain, srcGain), "MixAt");
  }

  uint64_t ExpectedDownmix(const Block& src, uint64_t srcStart, uint64_t position, uint64_t count) {
    // Only a mono float buffer accepts a downmix; any other must return 0 and stay unchanged.
    if (count == 0 || _model.channels != 1 || !IsFloat(_model.format)) return 0;
    GrowModel(position, count);
    for (uint64_t i = 0; i < count; ++i) {
      // The address of channel 0 serves for the whole frame, because in an interleaved source its
      // other channels follow directly. The source must therefore not be planar.
      DownmixFrame(_model.At(0, position + i), _model.format, src.At(0, srcStart + i), src.format, src.channels);
    }
    return count;
  }

  void WriteDownmixAt() {
    const Block src = RandomBlock(RandomFormat(), false, 1 + static_cast<uint32_t>(Below(9)), RandomFrames());
    const uint64_t position = RandomFrames();
    Note("WriteDownmixAt at " + std::to_string(position) + " " + Describe(src));
    const uint64_t result = _buffer->WriteDownmixAt(src.bytes.data(), src.channels, Bits(src.format), IsFloat(src.format),
                                                    position, src.frames);
    ExpectResult(result, ExpectedDownmix(src, 0, position, src.frames), "WriteDownmixAt");
  }

  // --- between buffers ---

  // Another buffer and its model: random type, layout and channel count, or the same as this
  // one's when `sameShape`.
  AudioBufferPtr OtherBuffer(Block& model, bool sameShape) {
    const bool planar = sameShape ? _model.planar : Chance(2);
    const uint32_t channels = sameShape ? _model.channels : 1 + static_cast<uint32_t>(Below(9));
    // The sample type is random even when the shape is the same, so these operations still convert
    // between types.
    model = RandomBlock(RandomFormat(), planar, channels, RandomFrames());
    AudioBufferPtr other(std::make_shared<AudioFormat>(CodecTypeOf(model.format, planar), 48000, channels),
                         uint64_t{model.frames});
    // Copies all samples in one piece, which relies on buffer and model having the same layout
    // without gaps. An empty model has nothing to copy.
    if (model.frames != 0) std::memcpy(other->GetData(), model.bytes.data(), model.bytes.size());
    return other;
  }

  void CopyFrames() {
    Block srcModel;
    const AudioBufferPtr src = OtherBuffer(srcModel, false);
    const uint64_t dstPosition = RandomFrames();
    // Reaches up to one frame past the end: a source of 5 frames gives positions 0 to 6, and both
    // 5 and 6 must copy nothing.
    const uint64_t srcPosition = Below(srcModel.frames + 2);
    const uint64_t count = RandomFrames();
    Note("CopyFrames to " + std::to_string(dstPosition) + " from " + std::to_string(srcPosition) + " count " +
         std::to_string(count) + " of " + Describe(srcModel));
    const uint64_t result = _buffer->CopyFrames(*src, dstPosition, srcPosition, count);
    // A count of 0 means everything from the source position on. With 10 source frames and
    // position 4, count 0 copies 6 frames and count 3 copies 3.
    uint64_t n = srcPosition < srcModel.frames ? srcModel.frames - srcPosition : 0;
    if (count != 0) n = std::min(n, count);
    ExpectResult(result, n, "CopyFrames");
    if (n == 0) return;
    GrowModel(dstPosition, n);
    for (uint64_t i = 0; i < n; ++i) {
      for (uint32_t c = 0; c < _model.channels; ++c) {
        // Channels that the source lacks are silenced, but only over the copied frames. Source
        // channels beyond the buffer's own are ignored.
        if (c < srcModel.channels) {
          ConvertSample(_model.At(c, dstPosition + i), _model.format, srcModel.At(c, srcPosition + i), srcModel.format);
        } else {
          _model.Silence(c, dstPosition + i);
        }
      }
    }
  }

  void ConvertFrom() {
    Block srcModel;
    const AudioBufferPtr src = OtherBuffer(srcModel, !Chance(8));
    Note("ConvertFrom " + Describe(srcModel));
    const uint64_t result = _buffer->ConvertFrom(*src);
    // This operation converts the sample type only. A different channel count or layout is refused
    // with 0, as is an empty source, and the old contents stay.
    if (srcModel.frames == 0 || srcModel.channels != _model.channels || srcModel.planar != _model.planar) {
      return ExpectResult(result, 0, "ConvertFrom");
    }
    ExpectResult(result, srcModel.frames, "ConvertFrom");
    Block next(_model.format, _model.planar, _model.channels, srcModel.frames);
    for (uint32_t c = 0; c < _model.channels; ++c) {
      for (uint64_t f = 0; f < srcModel.frames; ++f) ConvertSample(next.At(c, f), next.format, srcModel.At(c, f), srcModel.format);
    }
    _model = std::move(next);
  }

  // --- in place ---

  void DropFrontFrames() {
    const uint64_t count = RandomFrames();
    Note("DropFrontFrames " + std::to_string(count));
    const uint64_t result = _buffer->DropFrontFrames(count);
    // The result is the number of frames left, not the number dropped: dropping 3 of 10 gives 7,
    // and dropping 12 gives 0.
    const uint64_t left = count < _model.frames ? _model.frames - count : 0;
    ExpectResult(result, left, "DropFrontFrames");
    Block next(_model.format, _model.planar, _model.channels, left);
    for (uint32_t c = 0; c < _model.channels; ++c) {
      // The bytes are moved without conversion, so the remaining samples must stay exactly as they
      // were.
      for (uint64_t f = 0; f < left; ++f) std::memcpy(next.At(c, f), _model.At(c, f + count), next.SampleBytes());
    }
    _model = std::move(next);
  }

  void SilenceChannels() {
    const uint32_t mask = RandomMask();
    Note("SilenceChannels " + std::to_string(mask));
    _buffer->SilenceChannels(mask);
    // Mask bits beyond the channel count have no effect, and the length does not change.
    for (uint32_t c = 0; c < _model.channels; ++c) {
      if ((mask >> c & 1u) == 0) continue;
      for (uint64_t f = 0; f < _model.frames; ++f) _model.Silence(c, f);
    }
  }

  void SilenceFrames() {
    const uint64_t start = RandomFrames();
    const uint64_t count = RandomFrames();
    Note("SilenceFrames " + std::to_string(start) + " count " + std::to_string(count));
    _buffer->SilenceFrames(start, count);
    // Silencing is cut at the end and never lengthens the buffer, unlike the writes: with 10
    // frames, start 8 and count 5 only frames 8 and 9 change.
    for (uint64_t f = start; f < std::min(_model.frames, start + count); ++f) {
      for (uint32_t c = 0; c < _model.channels; ++c) _model.Silence(c, f);
    }
  }

  std::mt19937_64 _random;
  AudioBufferPtr _buffer;
  // What the buffer must hold after each operation, byte for byte, in the same sample type and
  // layout.
  Block _model;
  // One line per step, noted before the buffer is called and appended to the failure text so that
  // the path to it can be followed.
  std::string _trace;
  std::string _failure;
};

}  // namespace

// Both ends of the range are included, and a first seed above the last runs nothing and returns an
// empty text. The search ends at the first seed that fails, and its number is put in front of the
// message so that it can be run alone.
std::string FirstFailingSequence(uint64_t first, uint64_t last) {
  impl::SetAlignedAllocatorForTesting(&PatternedAllocate);
  std::string failure;
  for (uint64_t seed = first; seed <= last && failure.empty(); ++seed) {
    // The sequence is a temporary, so its buffers are gone at the end of this statement, before
    // the allocator is set back below.
    failure = Sequence(seed).Run();
    if (!failure.empty()) failure = "seed " + std::to_string(seed) + ": " + failure;
  }
  impl::SetAlignedAllocatorForTesting(nullptr);
  return failure;
}

}  // namespace media::differential
