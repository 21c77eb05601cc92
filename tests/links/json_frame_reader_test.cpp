// The frame reader of a JSON link: binary and JSON frames in any mix and any split, the second
// header byte ignored, empty binary frames skipped, broken texts reported without losing the
// frames after them, and the size limits that end a stream.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "foundation/text/utf8.h"
#include "links/json_tcp/json_frame_reader.h"
#include "support/link_frames.h"

namespace {

using links_test::BinaryFrame;
using links_test::JsonFrame;

using Network::JsonFrameReader;
using Network::JsonMsgStreamLimits;
using Network::PacketPtr;


// Writes each frame as one line: "bin:<payload>", "json:<msg>+<attachment bytes>", "error:<text>".
class Journal final : public Network::IJsonFrameSink {
 public:
  void OnJsonFrame(const JSON::Value& value, std::vector<uint8_t>& attachment) override {
    // Only the attachment's size is recorded, so its bytes are not compared; a value without a
    // "msg" string shows as "?".
    lines.push_back("json:" + WideToUtf8(value.GetWStringOr(L"msg", L"?")) + "+" + std::to_string(attachment.size()));
  }
  void OnJsonError(ErrInfo error) override {
    error.MarkHandled();
    lines.push_back("error:" + WideToUtf8(error.GetErrorText()));
  }
  void OnBinaryFrame(PacketPtr packet) override {
    // The explicit length keeps NUL and non-text bytes of the payload, such as the FF case below,
    // in the line.
    lines.push_back("bin:" + std::string(reinterpret_cast<const char*>(packet->GetData()), packet->GetSize()));
  }
  std::vector<std::string> lines;
};

// The journal of the stream fed in the given piece sizes (cycled); 0 means all at once.
std::vector<std::string> Read(const std::string& stream, const std::vector<size_t>& pieces,
                              JsonMsgStreamLimits limits = {}) {
  // One reader lives through all the pieces, so a frame cut between two Consume calls can only
  // come out whole if the reader keeps its state from call to call.
  JsonFrameReader reader(nullptr, limits);
  Journal journal;
  size_t at = 0;
  for (size_t i = 0; at < stream.size(); ++i) {
    const size_t piece = pieces[i % pieces.size()];
    // A 0 takes the full stream size without subtracting what was already fed, so it must be the
    // first entry of pieces; after another piece it would run past the end.
    const size_t size = piece == 0 ? stream.size() : std::min(piece, stream.size() - at);
    ErrInfo read = reader.Consume(reinterpret_cast<const uint8_t*>(stream.data()) + at, size, journal);
    // A failure does not end the loop: the remaining pieces are still fed, and each further
    // failing call adds its own "fail:" line.
    if (!read.IsOk()) journal.lines.push_back("fail:" + WideToUtf8(read.GetErrorText()));
    read.MarkHandled();
    at += size;
  }
  return journal.lines;
}

TEST(JsonFrameReaderTest, FramesComeOutTheSameForWholeByteByByteAndRandomlySplitInput) {
  const std::string ping = JsonFrame(R"({"msg":"ping","msg_id":1})");
  struct Case {
    const char* name;
    std::string stream;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"binary then JSON", BinaryFrame("ABC") + ping, {"bin:ABC", "json:ping+0"}},
      {"second header byte ignored", BinaryFrame("ABC", 5) + ping, {"bin:ABC", "json:ping+0"}},
      {"empty binary frame skipped", BinaryFrame("") + ping, {"json:ping+0"}},
      {"attachment, then a binary frame starting with FF",
       JsonFrame(R"({"msg":"attach","msg_id":2,"att":3})") + "\xFF\x01\x02" + BinaryFrame("\xFF"),
       {"json:attach+3", "bin:\xFF"}},
      {"garbage resyncs", JsonFrame("garbage") + BinaryFrame("xy") + ping,
       {"error:Parse error", "bin:xy", "json:ping+0"}},
      {"negative att resyncs", JsonFrame(R"({"msg":"ping","msg_id":3,"att":-1})") + BinaryFrame("z") + ping,
       {"error:Attachment size is less than 0", "bin:z", "json:ping+0"}},
      {"65535-byte payload", BinaryFrame(std::string(65535, 'q')) + ping,
       {"bin:" + std::string(65535, 'q'), "json:ping+0"}},
  };
  // The fixed seed gives the same splits on every run, so a failing split number can be
  // reproduced.
  std::mt19937 random(19);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Read(c.stream, {0}), c.expected);
    // Single bytes put a cut at every possible place, inside headers, texts and attachments alike.
    EXPECT_EQ(Read(c.stream, {1}), c.expected);
    for (int split = 0; split < 50; ++split) {
      std::vector<size_t> pieces;
      // Eight sizes from 1 to 40 bytes, which Read cycles through until the stream ends.
      for (int i = 0; i < 8; ++i) pieces.push_back(1 + random() % 40);
      ASSERT_EQ(Read(c.stream, pieces), c.expected) << "split " << split;
    }
  }
}

TEST(JsonFrameReaderTest, AStreamBeyondALimitFailsAndStaysFailed) {
  JsonMsgStreamLimits limits;
  limits.maxTextBytes = 64;
  limits.maxAttachmentBytes = 16;
  // Fed 30 bytes at a time, the text passes the 64-byte limit within the third piece, at 90 bytes,
  // with more pieces still to come.
  const std::string longText = std::string(100, ' ');  // no NUL
  const std::vector<std::string> text = Read(longText + JsonFrame(R"({"msg":"ping","msg_id":1})"), {30}, limits);
  // Two lines at least show that a call after the first failure fails too; it also guards the
  // index below.
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text[0], "fail:JSON text longer than the limit of 64 bytes");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test: no
  // "json:" line may appear for the valid frame behind the long text.
  for (const std::string& line : text) EXPECT_EQ(line.rfind("fail:", 0), 0u) << line;

  // The stream ends without any attachment bytes, so the declared size alone, one above the limit
  // of 16, has to cause the failure.
  const std::vector<std::string> attachment = Read(JsonFrame(R"({"msg":"ping","msg_id":1,"att":17})"), {0}, limits);
  ASSERT_EQ(attachment.size(), 1u);
  EXPECT_EQ(attachment[0], "fail:Attachment of 17 bytes is above the limit of 16 bytes");
}

}  // namespace
