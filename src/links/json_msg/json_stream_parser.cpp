#include "links/json_msg/json_stream_parser.h"

#include <cstring>
#include <utility>

#include "foundation/text/utf8.h"

namespace JSON {

StreamParser::StreamParser(Network::INetworkEncoder* encoder)
    : _encoder(encoder), _builder(&_value), _parser(&_builder) {}

std::unique_ptr<IStreamParser> StreamParser::Create(Network::INetworkEncoder* encoder) noexcept {
  try {
    return std::make_unique<StreamParser>(encoder);
  } catch (...) {
    return nullptr;
  }
}

ErrInfo StreamParser::SetUtf8Stream(const uint8_t* data, size_t count) {
  _input = data;
  _remaining = data != nullptr ? count : 0;
  return ERR_INFO("JSON::StreamParser::SetUtf8Stream");
}

const Value* StreamParser::GetNextValue(ErrInfo& error) {
  while (_remaining > 0) {
    const auto* nul = static_cast<const uint8_t*>(std::memchr(_input, 0, _remaining));
    if (nul == nullptr) {
      _pending.append(reinterpret_cast<const char*>(_input), _remaining);
      _input += _remaining;
      _remaining = 0;
      return nullptr;
    }
    const auto length = static_cast<size_t>(nul - _input);
    _pending.append(reinterpret_cast<const char*>(_input), length);
    _input = nul + 1;
    _remaining -= length + 1;

    std::string text = std::move(_pending);
    _pending.clear();
    if (_encoder != nullptr) {
      std::string decoded;
      ErrInfo decodedResult = _encoder->Decode(text, decoded);
      if (!decodedResult.IsOk()) {
        if (error.IsOk()) error = std::move(decodedResult);
        continue;
      }
      text = std::move(decoded);
    }
    ErrInfo parsed = ProcessText(Utf8ToWide(text));
    if (parsed.IsOk()) return &_value;
    if (error.IsOk()) error = std::move(parsed);
  }
  return nullptr;
}

ErrInfo StreamParser::ProcessText(std::wstring_view text) {
  ErrInfo result = ERR_INFO("JSON::StreamParser::ProcessText");
  _parser.Reset();
  // The parser stops at the first complete value; at the end of the text it gets the end mark.
  if (!_parser.ParseText(text, true)) result.SetText(L"Parse error");
  return result;
}

}  // namespace JSON
