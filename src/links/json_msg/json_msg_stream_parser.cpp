#include "links/json_msg/json_msg_stream_parser.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "foundation/text/format.h"

namespace Network {
namespace {

constexpr const char* kWhere = "Network::JsonMsgStreamParser::ConsumeUtf8Stream";
constexpr size_t kKeptBufferBytes = 64 * 1024;

// "att" as a signed 32-bit number; absent, not an integer or out of that range: 0.
int64_t AnnouncedAttachment(const JSON::Value& value) {
  return value.GetType() == JSON::ValueType::Object ? value.GetInt32Or(L"att", 0) : 0;
}

}  // namespace

JsonMsgStreamParser::JsonMsgStreamParser(INetworkEncoder* encoder, JsonMsgStreamLimits limits)
    : _parser(JSON::StreamParser::Create(encoder, limits.maxTreeBytes)), _limits(limits) {
  if (_parser == nullptr) throw std::bad_alloc();
}

void JsonMsgStreamParser::Restart() {
  _state = State::Text;
  // The storage of a large text or attachment is given back rather than kept for the next.
  if (_text.capacity() > kKeptBufferBytes) std::string().swap(_text);
  if (_attachment.capacity() > kKeptBufferBytes) std::vector<uint8_t>().swap(_attachment);
  _text.clear();
  _attachment.clear();
  _attachmentCount = 0;
  _finished = nullptr;
}

void JsonMsgStreamParser::ReserveText(size_t needed) {
  if (needed <= _text.capacity()) return;
  // Doubling as a string does, but never past the limit: a text at the limit holds no more than
  // it needs. The library would round a smaller step up to twice the old storage, so such a step
  // takes new storage of its own.
  const size_t capacity = std::min(std::max(needed, 2 * _text.capacity()), _limits.maxTextBytes + 1);
  if (capacity >= 2 * _text.capacity()) {
    _text.reserve(capacity);
    return;
  }
  std::string grown;
  grown.reserve(std::max(capacity, needed));
  grown.append(_text);
  _text.swap(grown);
}

void JsonMsgStreamParser::Refuse(ErrInfo& error, std::wstring text) {
  Restart();
  _limitExceeded = true;
  error = ERR_INFO(kWhere);
  error.SetText(std::move(text));
}

size_t JsonMsgStreamParser::ConsumeUtf8Stream(const uint8_t* data, size_t count, ErrInfo& error,
                                              const JSON::Value*& value, std::vector<uint8_t>& attachment) {
  if (_limitExceeded) return 0;
  size_t consumed = 0;
  while (consumed < count) {
    const uint8_t* at = data + consumed;
    const size_t left = count - consumed;
    if (_state == State::Attachment) {
      const size_t wanted = static_cast<size_t>(_attachmentCount) - _attachment.size();
      const size_t taken = std::min(wanted, left);
      // Grown by doubling as the bytes arrive, but never past the announced count.
      const size_t needed = _attachment.size() + taken;
      if (needed > _attachment.capacity()) {
        const auto announced = static_cast<size_t>(_attachmentCount);
        _attachment.reserve(std::min(std::max(needed, 2 * _attachment.capacity()), announced));
      }
      _attachment.insert(_attachment.end(), at, at + taken);
      consumed += taken;
      if (_attachment.size() < static_cast<size_t>(_attachmentCount)) continue;
      attachment = std::move(_attachment);
      value = _finished;
      Restart();
      return consumed;
    }

    const auto* nul = static_cast<const uint8_t*>(std::memchr(at, 0, left));
    const size_t textBytes = nul != nullptr ? static_cast<size_t>(nul - at) : left;
    if (_text.size() + textBytes > _limits.maxTextBytes) {
      Refuse(error, FormatWString(L"JSON text longer than the limit of %llu bytes",
                                  static_cast<unsigned long long>(_limits.maxTextBytes)));
      return consumed + textBytes;
    }
    ReserveText(_text.size() + textBytes + 1);  // the NUL pushed below included
    _text.append(reinterpret_cast<const char*>(at), textBytes);
    consumed += textBytes;
    if (nul == nullptr) break;
    ++consumed;  // the NUL

    const char end = 0;
    _text.push_back(end);
    (void)_parser->SetUtf8Stream(reinterpret_cast<const uint8_t*>(_text.data()), _text.size());
    const JSON::Value* parsed = _parser->GetNextValue(error);
    if (parsed == nullptr) {
      Restart();
      if (!error.IsOk()) {
        // "Parse error", or the reason a text that parses was refused.
        std::wstring reason = error.GetErrorText();
        error.MarkHandled();
        error = ERR_INFO(kWhere);
        error.SetText(std::move(reason));
      }
      return consumed;
    }
    const int64_t announced = AnnouncedAttachment(*parsed);
    if (announced == 0) {
      Restart();
      value = parsed;
      return consumed;
    }
    if (announced < 0) {
      Restart();
      error = ERR_INFO(kWhere);
      error.SetText(L"Attachment size is less than 0");
      return consumed;
    }
    if (static_cast<uint64_t>(announced) > _limits.maxAttachmentBytes) {
      Refuse(error, FormatWString(L"Attachment of %lld bytes is above the limit of %llu bytes",
                                  static_cast<long long>(announced),
                                  static_cast<unsigned long long>(_limits.maxAttachmentBytes)));
      return consumed;
    }
    _text.clear();
    _finished = parsed;
    _attachmentCount = announced;
    _attachment.clear();
    _state = State::Attachment;
  }
  return consumed;
}

}  // namespace Network
