// The control link's framing as the fake servers read and write it.

#include <gtest/gtest.h>

#include "link_framing.h"

namespace fake_servers {
namespace {

// Puts byte streams together from handwritten pieces and encoded frames, decodes them and compares
// a one-line text of the frames that come out. Two helpers feed the same stream to a fresh
// decoder, once whole and once a byte at a time. The decoder keeps a partial frame between Feed
// calls, so the result must not depend on where the stream is cut. The remaining tests compare
// encoded bytes exactly and cover the text limit and a stream that stops in the middle of a frame.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Adds no terminator. Tests append {0} themselves, because a zero byte ends a JSON text on the
// wire.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::vector<DecodedFrame> DecodeWhole(const Bytes& stream) {
  LinkFrameDecoder decoder;
  std::vector<DecodedFrame> frames;
  decoder.Feed(stream.data(), stream.size(), frames);
  return frames;
}

std::vector<DecodedFrame> DecodeByteByByte(const Bytes& stream) {
  LinkFrameDecoder decoder;
  std::vector<DecodedFrame> frames;
  // Feed appends to `frames`, and the single decoder has to carry headers, texts and attachments
  // across calls.
  for (uint8_t byte : stream) decoder.Feed(&byte, 1, frames);
  return frames;
}

// Frames as a short text: J:<msg>+<attachment size>, B:<payload>, X:<error>.
std::string Describe(const std::vector<DecodedFrame>& frames) {
  std::string text;
  for (const DecodedFrame& frame : frames) {
    if (!text.empty()) text += " ";
    switch (frame.kind) {
      case DecodedFrame::Kind::Json:
        // A message without "msg" shows as "?", so it still appears in the text.
        text += "J:" + frame.message.value("msg", std::string("?")) + "+" + std::to_string(frame.attachment.size());
        break;
      case DecodedFrame::Kind::Binary:
        text += "B:" + std::string(frame.attachment.begin(), frame.attachment.end());
        break;
      case DecodedFrame::Kind::BadJson:
        text += "X:" + frame.error;
        break;
    }
  }
  return text;
}

TEST(LinkFramingTest, StreamsCutIntoFramesWhateverTheChunks) {
  const Bytes idle = EncodeJsonFrame({{"msg", "idle"}, {"msg_id", 1}});
  // Each stream ends with an idle frame, which shows that the decoder found the next frame after
  // the odd one. A binary frame is 0xFF, a byte that is ignored, and the payload length with the
  // low byte first: 03 00 takes just "ABC". The attachment case starts with 0xFF to show that
  // counted bytes are not read as a binary header.
  const struct {
    const char* name;
    Bytes stream;
    const char* expected;
  } cases[] = {
      {"binary then json", Concat({{0xFF, 0x00, 0x03, 0x00}, Text("ABC"), idle}), "B:ABC J:idle+0"},
      {"second header byte ignored", Concat({{0xFF, 0x05, 0x03, 0x00}, Text("ABC"), idle}), "B:ABC J:idle+0"},
      {"empty binary frame skipped", Concat({{0xFF, 0x00, 0x00, 0x00}, idle}), "J:idle+0"},
      {"attachment", Concat({Text(R"({"att":3,"msg":"x","msg_id":2})"), {0}, Bytes{0xFF, 0x00, 0x01}, idle}),
       "J:x+3 J:idle+0"},
      {"broken text skipped", Concat({Text("{not json"), {0}, idle}), "X:text does not parse as JSON J:idle+0"},
      {"negative att", Concat({Text(R"({"att":-1,"msg":"x"})"), {0}, idle}), "X:negative \"att\" J:idle+0"},
      {"att as text is no attachment", Concat({Text(R"({"att":"3","msg":"x"})"), {0}, idle}), "J:x+0 J:idle+0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Describe(DecodeWhole(c.stream)), c.expected) << c.name;
    EXPECT_EQ(Describe(DecodeByteByByte(c.stream)), c.expected) << c.name << ", byte by byte";
  }
}

TEST(LinkFramingTest, EncodesFramesAsTheWireFormatSays) {
  const Bytes frame = EncodeJsonFrame({{"msg", "x"}, {"msg_id", 7}}, Text("ab"));
  // The encoder adds "att" from the attachment's size, here 2. The zero is appended as a char
  // because inside a literal it would end the string.
  EXPECT_EQ(std::string(frame.begin(), frame.end()), std::string(R"({"att":2,"msg":"x","msg_id":7})") + '\0' + "ab");

  // Raw member texts go onto the wire as they stand, at any depth.
  const Bytes raw = EncodeJsonFrame({{"msg", "connect"},
                                     {"sampling-rate", {{"$json", "1e999"}}},
                                     {"gains", {{{"$json", "NaN"}}, 0.5}}});
  EXPECT_EQ(std::string(raw.begin(), raw.end()), std::string(R"({"gains":[NaN,0.5],"msg":"connect","sampling-rate":1e999})") + '\0');

  const Bytes largest = EncodeBinaryFrame(Bytes(65535, 0x11));
  // 65535 is the most that two length bytes can hold, and the four header bytes make it 65539. One
  // byte more, or no payload at all, is refused with an exception.
  ASSERT_EQ(largest.size(), 65539u);
  EXPECT_EQ(Bytes(largest.begin(), largest.begin() + 4), (Bytes{0xFF, 0x00, 0xFF, 0xFF}));
  EXPECT_THROW(EncodeBinaryFrame(Bytes(65536)), std::invalid_argument);
  EXPECT_THROW(EncodeBinaryFrame({}), std::invalid_argument);
}

TEST(LinkFramingTest, OverlongTextIsReportedOnceAndSkippedToItsEnd) {
  LinkFrameDecoder decoder(100);
  std::vector<DecodedFrame> frames;
  const Bytes stream = Concat({Text(std::string(1000, 'x')), {0}, EncodeJsonFrame({{"msg", "idle"}})});
  // In chunks of 7 the text has 98 bytes after 14 calls and passes the limit of 100 in the 15th.
  // The error is reported then, the remaining x are dropped up to the zero byte, and the idle
  // frame decodes as usual.
  for (size_t i = 0; i < stream.size(); i += 7) decoder.Feed(stream.data() + i, std::min<size_t>(7, stream.size() - i), frames);
  EXPECT_EQ(Describe(frames), "X:text longer than 100 bytes J:idle+0");
}

TEST(LinkFramingTest, KnowsWhenItStopsInsideAFrame) {
  LinkFrameDecoder decoder;
  std::vector<DecodedFrame> frames;
  // Cut inside a string value. InsideFrame lets a reader tell a stream that ended between frames
  // from one that broke off within one.
  const Bytes half = Text(R"({"msg":"ser)");
  decoder.Feed(half.data(), half.size(), frames);
  EXPECT_TRUE(decoder.InsideFrame());
  const Bytes rest = Concat({Text(R"(ver_mode"})"), {0}});
  decoder.Feed(rest.data(), rest.size(), frames);
  EXPECT_FALSE(decoder.InsideFrame());
  EXPECT_EQ(Describe(frames), "J:server_mode+0");
}

}  // namespace
}  // namespace fake_servers
