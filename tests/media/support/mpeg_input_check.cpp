/*
 * Drives the MPEG decoder with arbitrary bytes and returns a description of the first rule it
 * breaks, or an empty string. The first two bytes choose sample type, channels, capacity and piece
 * size; the rest is the stream. One decoder searches for sync and then parses the whole stream,
 * and a second decodes it in pieces. Both loops that wait for the decoder to finish have an upper
 * bound, so a decoder that stops moving on is reported instead of hanging the run.
 */
#include "support/mpeg_input_check.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "media/codecs/mpeg/mpeg_decoder.h"
#include "media/codecs/mpeg/mpeg_frame_header.h"
#include "support/input_check_failure.h"

namespace test_support {
namespace {

using MPEG::Decoder;

// Fills the bytes behind the output room; a changed one shows that a call wrote too far.
constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardBytes = 64;

std::string CheckFrameInfo(const MPEG::FrameInfo& info, uint64_t size) {
  // Layer 0 means that no frame is known yet, so the other fields are not checked.
  if (info.Layer == 0) return {};
  if (info.Layer > 3 || info.Version < 1 || info.Version > 3) return CheckFailure("frame info layer", info.Layer);
  if (info.Channels != 1 && info.Channels != 2) return CheckFailure("frame info channels", info.Channels);
  if (info.FrameLength < int32_t(kShortestMpegFrame) || info.FrameLength > 2881) {
    return CheckFailure("frame info length", info.FrameLength);
  }
  if (info.SamplesPerFrame > MPEG::kMaxSamplesPerFrame) return CheckFailure("frame info samples", info.SamplesPerFrame);
  // The sign is tested first, because a negative position would turn into a huge number in the
  // cast. The frame must end inside the stream: position 600 and length 417 fail for 1000 bytes.
  if (info.FramePosition < 0 || uint64_t(info.FramePosition) + uint64_t(info.FrameLength) > size) {
    return CheckFailure("frame info position", info.FramePosition);
  }
  return {};
}

// Decodes the stream in pieces into one sample type, watching the room of every call.
template <typename Sample>
std::string DecodeInPieces(std::string_view stream, bool stereo, int capacity, uint64_t piece) {
  auto decoder = Decoder::Create();
  // Capacity counts samples per channel: 151 in stereo with 16-bit samples is 151 * 2 * 2 = 604
  // bytes.
  const size_t room = size_t(capacity) * (stereo ? 2 : 1) * sizeof(Sample);
  std::vector<uint8_t> out(room + kGuardBytes, kGuard);
  Sample* samples = reinterpret_cast<Sample*>(out.data());
  const auto call = [&](const uint8_t* bytes, int count, int& written) {
    int clipped = 0;
    int status = 0;
    // Only the integer calls report clipping; for floating-point types the count stays 0 and
    // passes the check below.
    if constexpr (std::is_floating_point_v<Sample>) {
      status = stereo ? decoder->DecodeStereo(bytes, count, samples, capacity, written)
                      : decoder->Decode(bytes, count, samples, capacity, written);
    } else {
      status = stereo ? decoder->DecodeStereo(bytes, count, samples, capacity, written, clipped)
                      : decoder->Decode(bytes, count, samples, capacity, written, clipped);
    }
    if (clipped != 0) return CheckFailure("clipped", clipped);
    if (written < 0 || written > capacity) return CheckFailure("written", written);
    // A range test, which relies on kDecodeFailed being the lowest status and kDecodeOk the
    // highest.
    if (status < MPEG::kDecodeFailed || status > MPEG::kDecodeOk) return CheckFailure("decode status", status);
    if (written > 0 && status != MPEG::kDecodeOk) return CheckFailure("status with samples", status);
    for (size_t i = room; i < out.size(); ++i) {
      if (out[i] != kGuard) return CheckFailure("written past the room at byte", int64_t(i));
    }
    return std::string();
  };
  const auto* data = reinterpret_cast<const uint8_t*>(stream.data());
  int written = 0;
  for (uint64_t at = 0; at < stream.size(); at += piece) {
    // The last piece may be shorter: 200 bytes in pieces of 98 go in as 98, 98 and 4.
    const int count = int(std::min<uint64_t>(piece, stream.size() - at));
    if (std::string failure = call(data + at, count, written); !failure.empty()) return failure;
    if (std::string failure = CheckFrameInfo(decoder->GetFrameInfo(), stream.size()); !failure.empty()) return failure;
  }
  // What is left comes out in calls that each deliver something, and then stops.
  const uint64_t bound = (stream.size() / kShortestMpegFrame + 4) * (2 * MPEG::kMaxSamplesPerFrame / uint64_t(capacity) + 2);
  // The bound takes the most frames the stream could hold, plus four, and for each the calls that
  // two full frames' worth of samples need at this capacity, with two more for rounding. A small
  // capacity thus allows more calls.
  for (uint64_t calls = 0;; ++calls) {
    if (calls > bound) return CheckFailure("decode does not end after calls", int64_t(calls));
    // No input asks for what the decoder still holds; the first call that writes nothing ends the
    // loop.
    if (std::string failure = call(nullptr, 0, written); !failure.empty()) return failure;
    if (written == 0) break;
  }
  return {};
}

}  // namespace

std::string CheckMpegDecoderInput(std::string_view bytes) {
  if (bytes.size() < 2) return {};
  const uint8_t output = uint8_t(bytes[0]);
  const uint8_t pieces = uint8_t(bytes[1]);
  const std::string_view stream = bytes.substr(2);
  const auto* data = reinterpret_cast<const uint8_t*>(stream.data());
  const int count = int(stream.size());

  auto decoder = Decoder::Create();
  // Starts at -1 so that a FindSync which reports success without setting it is caught.
  int offset = -1;
  const int sync = decoder->FindSync(data, count, offset, pieces & 7);
  if (sync != MPEG::kDecodeOk && sync != MPEG::kDecodeNeedMore) return CheckFailure("FindSync status", sync);
  if (sync == MPEG::kDecodeOk) {
    MPEG::FrameHeader header;
    // The bounds come first, so the header is parsed only when all its bytes lie inside the
    // stream.
    if (offset < 0 || uint64_t(offset) + MPEG::kFrameHeaderBytes > stream.size() ||
        !MPEG::ParseFrameHeader(data + offset, header)) {
      return CheckFailure("FindSync offset", offset);
    }
  }
  // The same decoder parses next and has to start without a current frame.
  if (decoder->GetFrameInfo().Layer != 0) return "FindSync left a stream behind";

  // Every step that reads a frame moves on; only the first header and the end do not.
  const uint64_t bound = stream.size() / kShortestMpegFrame + 4;
  // The whole stream goes in once; the calls in the loop pass nothing and step on through it until
  // the decoder asks for more.
  int status = decoder->Parse(data, count);
  for (uint64_t steps = 0; status != MPEG::kDecodeNeedMore; ++steps) {
    if (steps > bound) return CheckFailure("Parse does not end after steps", int64_t(steps));
    if (status != MPEG::kDecodeOk && status != MPEG::kDecodeInfoFrame && status != MPEG::kDecodeNewFormat) {
      return CheckFailure("Parse status", status);
    }
    if (std::string failure = CheckFrameInfo(decoder->GetFrameInfo(), stream.size()); !failure.empty()) return failure;
    status = decoder->Parse(nullptr, 0);
  }

  const bool stereo = (output & 4) != 0;
  // The upper five bits give 0 to 31, so capacity runs from 1 to 4651 and the piece size from 1 to
  // 3008. An output byte of 0x0E means float, stereo and a capacity of 151; a pieces byte of 0x13
  // means pieces of 195 bytes and 3 as FindSync's last argument.
  const int capacity = 1 + (output >> 3) * 150;
  const uint64_t piece = 1 + uint64_t(pieces >> 3) * 97;
  switch (output & 3) {
    case 0: return DecodeInPieces<int16_t>(stream, stereo, capacity, piece);
    case 1: return DecodeInPieces<int32_t>(stream, stereo, capacity, piece);
    case 2: return DecodeInPieces<float>(stream, stereo, capacity, piece);
    default: return DecodeInPieces<double>(stream, stereo, capacity, piece);
  }
}

}  // namespace test_support
