#include "links/json_msg/json_stream_parser.h"

#include <cstring>
#include <utility>

#include "foundation/text/format.h"
#include "foundation/text/utf8.h"

namespace JSON {

StreamParser::StreamParser(Network::INetworkEncoder* encoder, size_t treeBudget)
    : _encoder(encoder), _builder(&_value, treeBudget), _parser(&_builder) {}

std::unique_ptr<IStreamParser> StreamParser::Create(Network::INetworkEncoder* encoder, size_t treeBudget) noexcept {
  try {
    return std::make_unique<StreamParser>(encoder, treeBudget);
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
    // A text that lies whole in the input is parsed where it lies, without a copy.
    std::string_view text(reinterpret_cast<const char*>(_input), length);
    if (!_pending.empty()) text = std::string_view(_pending.append(text));
    _input = nul + 1;
    _remaining -= length + 1;

    ErrInfo parsed = ERR_INFO("JSON::StreamParser::GetNextValue");
    if (_encoder != nullptr) {
      std::string decoded;
      parsed = _encoder->Decode(std::string(text), decoded);
      if (parsed.IsOk()) parsed = ProcessText(decoded);
    } else {
      parsed = ProcessText(text);
    }
    std::string().swap(_pending);
    if (parsed.IsOk()) return &_value;
    // The first error of a call is the caller's to report; the texts after it that do not parse
    // are dropped without a line each, which a peer could repeat without end.
    if (error.IsOk()) {
      error = std::move(parsed);
    } else {
      parsed.MarkHandled();
    }
  }
  return nullptr;
}

ErrInfo StreamParser::ProcessText(std::string_view utf8) {
  ErrInfo result = ERR_INFO("JSON::StreamParser::ProcessText");
  _parser.Reset();
  // Text that is not valid UTF-8 is read again from its start, decoded as Utf8ToWide decodes it.
  // Only characters inside strings differ between the two readings, so a text that fails the
  // first fails the second as well, and a tree beyond the budget is larger still.
  FeedResult fed = Feed(utf8, false);
  if (fed == FeedResult::NotUtf8) {
    _parser.Reset();
    fed = Feed(utf8, true);
  }
  std::wstring().swap(_piece);
  if (fed == FeedResult::Complete) return result;
  if (_builder.OverBudget()) {
    _parser.Reset();  // the partial tree goes at once
    return result.SetText(FormatWString(L"Parse error: the text of %llu bytes would take more than %llu bytes in memory",
                                        static_cast<unsigned long long>(utf8.size()),
                                        static_cast<unsigned long long>(_builder.MemoryBudget())));
  }
  return result.SetText(L"Parse error");
}

StreamParser::FeedResult StreamParser::Feed(std::string_view utf8, bool broken) {
  bool parsing = true;
  for (size_t at = 0; at < utf8.size();) {
    const size_t end = Utf8PieceEnd(utf8.substr(at), kPieceBytes);
    const std::string_view piece = utf8.substr(at, end);
    at += end;
    if (broken) {
      DecodeBrokenUtf8(piece, _piece);
    } else if (!DecodeValidUtf8(piece, _piece)) {
      return FeedResult::NotUtf8;
    }
    // Once the value is complete, the rest of the text still decides how the text decodes.
    if (!parsing) continue;
    std::wstring_view wide(_piece);
    // A NUL ends the text for the parser, as it would end the whole wide text.
    const size_t nul = wide.find(L'\0');
    if (nul != std::wstring_view::npos) {
      wide = wide.substr(0, nul);
      parsing = false;
    }
    if (!_parser.ParseText(wide, !parsing)) return FeedResult::Failed;
    if (_parser.IsComplete()) parsing = false;
  }
  if (parsing && !_parser.ParseText(std::wstring_view(), true)) return FeedResult::Failed;
  return FeedResult::Complete;
}

}  // namespace JSON
