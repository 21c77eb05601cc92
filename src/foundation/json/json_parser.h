#pragma once
// The JSON grammar as a character-driven state machine. It validates, reports what it reads to
// an IParserCallback and keeps no text of its own; fed one character at a time it also reads
// streams that arrive in pieces. One thread at a time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/json/generic_char_parser.h"
#include "foundation/json/json_parser_callback.h"

namespace JSON {

// Parser error codes.
enum ParserError : int32_t {
  kNoError = 0,
  kValueExpected = 1,
  kInvalidEndStreamChars = 2,
  kMismatchSquareBrackets = 3,
  kCommaOrRightSquareBracketExpected = 4,
  kMismatchCurlyBraces = 5,
  kKeyStringExpected = 6,
  kColonExpected = 7,
  kCommaOrRightCurlyBraceExpected = 8,
  kInvalidCharacterInString = 9,
  kInvalidEscapeSequence = 10,
  kNumberDigitExpected = 11,
  // 12 to 14 keep their texts but are not raised: a number of any length reads as the nearest
  // double (an integer beyond 64 bits too).
  kIntegerDigitsOverflow = 12,
  kFractionalDigitsOverflow = 13,
  kExponentDigitsOverflow = 14,
  kWrongNumberSyntax = 15,
  kInvalidComma = 16,
  kWrongLiteralCharacter = 17,
  kMisplacedBraceOrBracket = 18,
  kUnclosedString = 19,
  kUnclosedBraceOrBracket = 20,
  // Containers nested deeper than Parser::kMaxDepth; it has the generic text.
  kNestingTooDeep = 21,
};

// The text of an error code; "unidentified parser error" for codes from 21.
const char* ParserErrorText(int32_t code) noexcept;

class IParser : public Parse::IGenericCharParser {
 public:
  virtual void SetCallback(IParserCallback* callback) = 0;
  virtual IParserCallback* GetCallback() const = 0;
  virtual int32_t GetErrorCode() const = 0;
};

class Parser final : public IParser {
 public:
  // Deepest nesting of arrays and objects accepted; more fails with kNestingTooDeep, so that no
  // input can make the tree too deep to copy, write or destroy.
  static constexpr size_t kMaxDepth = 512;

  // The callback (not owned) may be null: the parser then only validates.
  explicit Parser(IParserCallback* callback);

  void Reset() override;
  bool PutChar(uint32_t character) override;
  bool Finish() override { return PutChar(0); }
  bool HasError() const override { return _error; }
  bool IsComplete() const override { return _state == State::Done; }
  bool ParseText(std::wstring_view text, bool feedEnd) override;

  void SetCallback(IParserCallback* callback) override;
  IParserCallback* GetCallback() const override { return _callback; }
  int32_t GetErrorCode() const override { return _errorCode; }

 private:
  enum class State : uint8_t {
    Start,
    Value,
    ArrayFirst,
    ArrayNext,
    ObjectFirst,
    Colon,
    ObjectNext,
    String,
    Escape,
    Unicode,
    LiteralFalse,
    LiteralNull,
    LiteralTrue,
    Minus,
    Zero,
    Int,
    Fraction,
    Exponent,
    Done,
  };
  enum ContainerKind : int32_t { kObject = 1, kArray = 2 };
  struct Level {
    int32_t kind;
    int32_t count;  // values completed in it
  };

  void Step(uint32_t c);
  void StartValue(uint32_t c, uint8_t cls);
  void InString(uint32_t c, uint8_t cls);
  void InEscape(uint32_t c);
  void InUnicode(uint32_t c, uint8_t cls);
  void InLiteral(uint32_t c, const char* word, size_t length, int32_t kind);
  void DeliverUnit(uint32_t unit);
  void Deliver(uint32_t codePoint);
  void FlushPendingHigh();
  void ClearNumber();
  bool AddDigit(uint64_t& value, uint32_t digit, uint64_t bound);
  void AddMantissaDigit(uint32_t digit, bool fraction);
  void EndNumber(uint8_t cls);
  void EmitNumber();
  double NumberAsDouble() const;
  void Push(int32_t kind);
  bool Pop(int32_t kind);
  void ValueDone();
  void Fail(int32_t code);

  IParserCallback* _callback;
  IParserCallback* _sink;  // the callback, or a no-op one
  State _state = State::Start;
  std::vector<Level> _stack;
  // A number of any length: its integer part while that fits 64 bits, and its significant
  // digits, of which the first kMantissaDigits are kept (more never change the nearest double
  // but by whether any of them is not zero); the digits kept times 10^_mantissaScale is the
  // number without its exponent.
  static constexpr size_t kMantissaDigits = 800;
  uint64_t _integer = 0;
  bool _integerFits = true;
  std::array<char, kMantissaDigits> _mantissa{};
  size_t _mantissaLength = 0;
  int64_t _mantissaScale = 0;
  bool _droppedNonZero = false;
  uint64_t _fractionDigits = 0;
  uint64_t _exponent = 0;  // up to a limit beyond which every number is zero or infinite
  uint64_t _exponentDigits = 0;
  bool _negative = false;
  bool _exponentNegative = false;
  uint8_t _counter = 0;  // letters of a literal or hex digits of an escape read so far
  uint32_t _escape = 0;
  uint32_t _pendingHigh = 0;  // an escaped high surrogate waiting for its low half
  bool _inKey = false;
  bool _error = false;
  int32_t _errorCode = kNoError;
};

// A new parser over the callback, or null when it cannot be made.
std::unique_ptr<IParser> CreateParser(IParserCallback* callback) noexcept;

}  // namespace JSON
