#pragma once
// Turns NUL-terminated UTF-8 JSON texts that arrive in pieces into JSON values: input is given
// with SetUtf8Stream and consumed by GetNextValue, which keeps the unfinished text for the next
// input. Used by one thread at a time (the link's socket loop).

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
  // `encoder` (not owned, may be null) decodes each text before it is parsed.
  explicit StreamParser(Network::INetworkEncoder* encoder);

  // A new parser, or null when it cannot be made.
  static std::unique_ptr<IStreamParser> Create(Network::INetworkEncoder* encoder) noexcept;

  ErrInfo SetUtf8Stream(const uint8_t* data, size_t count) override;
  const Value* GetNextValue(ErrInfo& error) override;

  // Parses one text into the parser's value: the first complete value counts and what follows
  // it is ignored; "Parse error" when the text holds no complete value.
  ErrInfo ProcessText(std::wstring_view text);

 private:
  Network::INetworkEncoder* _encoder;
  Value _value;
  ParsingBuilder _builder;
  Parser _parser;
  std::string _pending;  // the current text's bytes so far, without its NUL
  const uint8_t* _input = nullptr;
  size_t _remaining = 0;
};

}  // namespace JSON
