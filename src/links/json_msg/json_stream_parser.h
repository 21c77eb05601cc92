#pragma once
// Turns NUL-terminated UTF-8 JSON texts that arrive in pieces into JSON values: input is given
// with SetUtf8Stream and consumed by GetNextValue, which keeps the unfinished text for the next
// input. Used by one thread at a time (the link's socket loop).
//
// What one text may cost is bounded by its length: it is parsed straight from the input when
// that holds it whole, decoded to wide text a piece at a time rather than as a whole (four bytes
// a character), and its tree is built within a memory budget; a text whose tree would go beyond
// the budget is dropped as one that does not parse, with its own reason.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/errors/err_info.h"
#include "foundation/json/json_parser.h"
#include "foundation/json/json_parsing_builder.h"
#include "foundation/json/json_value.h"
#include "links/json_msg/network_encoder.h"

namespace JSON {

class IStreamParser {
 public:
  virtual ~IStreamParser() = default;
  // Makes `data` the input; the bytes are not copied and must stay valid until consumed.
  virtual ErrInfo SetUtf8Stream(const uint8_t* data, size_t count) = 0;
  // Consumes input up to and including the NUL of the next text that parses and returns its
  // value (the parser's own, valid until the next parse); null when the input ran out first.
  // A text that does not parse is dropped and reading goes on after it; its error is reported
  // into `error` while `error` is still a success (the first error of a call wins).
  virtual const Value* GetNextValue(ErrInfo& error) = 0;
};

class StreamParser final : public IStreamParser {
 public:
  // Bytes of UTF-8 decoded to wide text at a time.
  static constexpr size_t kPieceBytes = 64 * 1024;

  // `encoder` (not owned, may be null) decodes each text before it is parsed; `treeBudget` bounds
  // the memory of one text's tree (ParsingBuilder).
  explicit StreamParser(Network::INetworkEncoder* encoder, size_t treeBudget = ParsingBuilder::kUnlimited);

  // A new parser, or null when it cannot be made.
  static std::unique_ptr<IStreamParser> Create(Network::INetworkEncoder* encoder,
                                               size_t treeBudget = ParsingBuilder::kUnlimited) noexcept;

  ErrInfo SetUtf8Stream(const uint8_t* data, size_t count) override;
  const Value* GetNextValue(ErrInfo& error) override;

 private:
  // Parses one text into the parser's value: the first complete value counts and what follows
  // it is ignored; "Parse error" when the text holds no complete value, or the budget's reason.
  ErrInfo ProcessText(std::string_view utf8);
  enum class FeedResult : uint8_t { Complete, Failed, NotUtf8 };
  // Feeds the text to the parser piece by piece, decoded strictly (`broken` false) or as broken
  // text. NotUtf8: a piece does not decode strictly, so the whole text is broken.
  FeedResult Feed(std::string_view utf8, bool broken);

  Network::INetworkEncoder* _encoder;
  Value _value;
  ParsingBuilder _builder;
  Parser _parser;
  std::string _pending;  // the current text's bytes so far, without its NUL
  std::wstring _piece;    // the wide text of the piece being parsed
  const uint8_t* _input = nullptr;
  size_t _remaining = 0;
};

}  // namespace JSON
