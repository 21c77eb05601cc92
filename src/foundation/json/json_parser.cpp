/*
 * Reads JSON as a state machine that takes one character at a time and reports what it meets to a
 * callback. PutChar and ParseText both feed Step, which acts on the current state and the
 * character's class; ParseText also hands over runs of plain string characters in one piece. An
 * open array or object is a level on _stack, and ValueDone uses the top level to choose what may
 * follow a finished value. A number ends only at the character after it, so the end of the text is
 * fed as a 0 character. The first error stops all reading until Reset.
 */
#include "foundation/json/json_parser.h"

#include "foundation/json/powers_of_ten.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <string>
#include <system_error>

namespace JSON {

namespace {

// ParserErrorText uses the error code as the index, so the order here must match the numbering of
// the codes.
constexpr const char* kErrorTexts[] = {
    "no error",
    "value expected",
    "invalid end stream chars",
    "mismatch or unclosed square brackets",
    "comma or right square bracket expected",
    "mismatch or unclosed curly braces",
    "key string expected",
    "colon separator expected",
    "comma or right curly brace expected",
    "invalid character in string",
    "invalid escape sequence in string",
    "number digit expected",
    "integer digits overflow",
    "fractional digits overflow",
    "exponent digits overflow",
    "wrong number syntax",
    "invalid comma character",
    "wrong literal character",
    "misplaced extra brace or bracket",
    "unclosed string",
    "unclosed/missing brace or bracket",
};

// Character classes; every character from 128 up is NonAscii.
enum CharClass : uint8_t {
  End,
  Control,
  // IsWhitespace tests the range from Tab to Space, so these four must stay together, with Tab
  // first and Space last.
  Tab,
  LineFeed,
  CarriageReturn,
  Space,
  Quote,
  Colon,
  Slash,
  Backslash,
  Comma,
  Dot,
  Plus,
  Minus,
  OpenBracket,
  CloseBracket,
  OpenBrace,
  CloseBrace,
  // Zero is apart from Digit because a number that starts with 0 takes no further integer digits.
  Zero,
  Digit,
  HexUpper,
  HexLower,
  Letter,
  OtherAscii,
  NonAscii,
};

constexpr std::array<uint8_t, 128> MakeClassTable() {
  std::array<uint8_t, 128> table{};
  for (int c = 0; c < 128; ++c) {
    uint8_t cls = OtherAscii;
    if (c == 0) cls = End;
    else if (c < 32) cls = Control;
    else if (c >= '1' && c <= '9') cls = Digit;
    else if (c >= 'A' && c <= 'F') cls = HexUpper;
    else if (c >= 'a' && c <= 'f') cls = HexLower;
    else if ((c >= 'G' && c <= 'Z') || (c >= 'g' && c <= 'z')) cls = Letter;
    table[c] = cls;
  }
  // These entries must be set after the loop, which has put tab, line feed and carriage return
  // under Control and the punctuation and '0' under OtherAscii.
  table['\t'] = Tab;
  table['\n'] = LineFeed;
  table['\r'] = CarriageReturn;
  table[' '] = Space;
  table['"'] = Quote;
  table[':'] = Colon;
  table['/'] = Slash;
  table['\\'] = Backslash;
  table[','] = Comma;
  table['.'] = Dot;
  table['+'] = Plus;
  table['-'] = Minus;
  table['['] = OpenBracket;
  table[']'] = CloseBracket;
  table['{'] = OpenBrace;
  table['}'] = CloseBrace;
  table['0'] = Zero;
  return table;
}
constexpr std::array<uint8_t, 128> kClassTable = MakeClassTable();

inline uint8_t ClassOf(uint32_t c) { return c < 128 ? kClassTable[c] : static_cast<uint8_t>(NonAscii); }
inline bool IsWhitespace(uint8_t cls) { return cls >= Tab && cls <= Space; }
inline bool IsExponentLetter(uint32_t c) { return c == 'e' || c == 'E'; }

// A character that a string takes as it is (the fast path of whole texts).
inline bool IsPlainStringChar(wchar_t c) {
  // The unsigned cast turns a negative wchar_t into a value far above 0x10FFFF, so the last test
  // refuses it where wchar_t is signed.
  const auto unit = static_cast<uint32_t>(c);
  return unit >= 32 && unit != '"' && unit != '\\' && unit <= 0x10FFFF;
}

constexpr uint64_t kBound = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
// The magnitude of the smallest int64_t is one more than that of the largest: -9223372036854775808
// stays an integer, while 9223372036854775808 becomes a double.
constexpr uint64_t kNegativeIntegerBound = kBound + 1;
// The largest exponent kept; any larger one gives zero or infinity all the same.
constexpr uint64_t kExponentLimit = 1000000000000ULL;

constexpr uint32_t kHighSurrogateFirst = 0xD800;
constexpr uint32_t kLowSurrogateFirst = 0xDC00;
constexpr uint32_t kLowSurrogateLast = 0xDFFF;

// Receives the reports of a parser without a callback.
class NullCallback final : public IParserCallback {
 public:
  void Reset() override {}
  void OnError(int32_t) override {}
  void OnObjectBegin() override {}
  void OnObjectNext() override {}
  void OnObjectEnd() override {}
  void OnArrayBegin() override {}
  void OnArrayNext() override {}
  void OnArrayEnd() override {}
  void OnKeyBegin() override {}
  void OnKeyChar(uint32_t) override {}
  void OnKeyEnd() override {}
  void OnStringBegin() override {}
  void OnStringChar(uint32_t) override {}
  void OnStringEnd() override {}
  void OnLiteral(int32_t) override {}
  void OnInteger(int64_t) override {}
  void OnDouble(double) override {}
  void OnKeyChars(const wchar_t*, size_t) override {}
  void OnStringChars(const wchar_t*, size_t) override {}
};
NullCallback gNullCallback;

// Each of these is an exact double, because 5^22 is still below 2^53. 1e23 is not exact, so the
// table must not grow past 1e22: NumberAsDouble counts on a single rounding.
constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

}  // namespace

const char* ParserErrorText(int32_t code) noexcept {
  constexpr int32_t kCount = static_cast<int32_t>(std::size(kErrorTexts));
  return code >= 0 && code < kCount ? kErrorTexts[code] : "unidentified parser error";
}

// _sink is never null, so reports need no test; _callback keeps what the caller gave. The parser
// does not delete the callback, which must stay alive while text is fed.
Parser::Parser(IParserCallback* callback)
    : _callback(callback), _sink(callback != nullptr ? callback : &gNullCallback) {
  _stack.reserve(32);
}

void Parser::SetCallback(IParserCallback* callback) {
  _callback = callback;
  _sink = callback != nullptr ? callback : &gNullCallback;
}

// Needed before another text and after an error, since PutChar and ParseText return false at once
// while _error is set. The callback is reset too, so that both sides start afresh together.
void Parser::Reset() {
  _state = State::Start;
  _stack.clear();
  ClearNumber();
  _counter = 0;
  _escape = 0;
  _pendingHigh = 0;
  _inKey = false;
  _error = false;
  _errorCode = kNoError;
  if (_callback != nullptr) _callback->Reset();
}

bool Parser::PutChar(uint32_t character) {
  if (_error) return false;
  Step(character);
  return !_error;
}

// Reading stops at the character that completes the value, and what follows it is not looked at. A
// NUL in the text counts as its end. An exception from the callback becomes false here, without
// setting _errorCode, whereas PutChar lets it through to its caller.
bool Parser::ParseText(std::wstring_view text, bool feedEnd) {
  try {
    if (_error) return false;
    const wchar_t* p = text.data();
    const wchar_t* const end = p + text.size();
    while (p != end) {
      const wchar_t c = *p;
      if (c == L'\0') break;
      // A waiting high surrogate has to go through Step first, which delivers it before this
      // character; taking the run straight away would lose that order.
      if (_state == State::String && _pendingHigh == 0 && IsPlainStringChar(c)) {
        // A run of ordinary characters goes to the callback in one piece.
        const wchar_t* run = p + 1;
        while (run != end && IsPlainStringChar(*run)) ++run;
        if (_inKey) {
          _sink->OnKeyChars(p, static_cast<size_t>(run - p));
        } else {
          _sink->OnStringChars(p, static_cast<size_t>(run - p));
        }
        p = run;
        continue;
      }
      Step(static_cast<uint32_t>(c));
      if (_error) return false;
      if (_state == State::Done) return true;
      ++p;
    }
    // Without feedEnd, true means only that no error has been met so far. The value may go on in
    // the next call, and a number at the very end has not been reported yet.
    if (!feedEnd) return true;
    // The 0 closes a number such as "12" at the end of the text and makes an unfinished value an
    // error, for example kUnclosedString inside a string.
    Step(0);
    return !_error && _state == State::Done;
  } catch (const std::exception&) {
    return false;
  }
}

void Parser::Fail(int32_t code) {
  // The error is stored before it is reported, so the code can still be read when OnError throws.
  _error = true;
  _errorCode = code;
  _sink->OnError(code);
}

void Parser::Step(uint32_t c) {
  const uint8_t cls = ClassOf(c);
  switch (_state) {
    case State::Start:
      // The state moves on before the character is judged, so a byte-order mark is skipped only as
      // the very first character and leading white space leaves the parser waiting for a value.
      _state = State::Value;
      if (c == 0xFEFF) return;
      StartValue(c, cls);
      return;
    case State::Value:
      StartValue(c, cls);
      return;
    case State::ArrayFirst:
      // This state serves both after '[' and after a comma, and the count tells them apart: "[]"
      // closes here with a count of 0, while in "[1,]" the count is 1 and the bracket fails as
      // kValueExpected.
      if (cls == CloseBracket && _stack.back().count == 0) {
        if (Pop(kArray)) _sink->OnArrayEnd();
        return;
      }
      StartValue(c, cls);
      return;
    case State::ArrayNext:
      if (IsWhitespace(cls)) return;
      if (cls == Comma) {
        _state = State::ArrayFirst;
        _sink->OnArrayNext();
      } else if (cls == CloseBracket) {
        if (Pop(kArray)) _sink->OnArrayEnd();
      } else {
        Fail(kCommaOrRightSquareBracketExpected);
      }
      return;
    case State::ObjectFirst:
      if (IsWhitespace(cls)) return;
      if (cls == Quote) {
        _inKey = true;
        _state = State::String;
        _sink->OnKeyBegin();
      } else if (cls == CloseBrace && _stack.back().count == 0) {
        if (Pop(kObject)) _sink->OnObjectEnd();
      } else {
        Fail(kKeyStringExpected);
      }
      return;
    case State::Colon:
      if (IsWhitespace(cls)) return;
      if (cls == Colon) {
        _state = State::Value;
      } else {
        Fail(kColonExpected);
      }
      return;
    case State::ObjectNext:
      if (IsWhitespace(cls)) return;
      if (cls == Comma) {
        _state = State::ObjectFirst;
        _sink->OnObjectNext();
      } else if (cls == CloseBrace) {
        if (Pop(kObject)) _sink->OnObjectEnd();
      } else {
        Fail(kCommaOrRightCurlyBraceExpected);
      }
      return;
    case State::String:
      InString(c, cls);
      return;
    case State::Escape:
      InEscape(c);
      return;
    case State::Unicode:
      InUnicode(c, cls);
      return;
    case State::LiteralFalse:
      InLiteral(c, "false", 5, 2);
      return;
    case State::LiteralNull:
      InLiteral(c, "null", 4, 1);
      return;
    case State::LiteralTrue:
      InLiteral(c, "true", 4, 3);
      return;
    case State::Minus:
      if (cls == Zero) {
        _state = State::Zero;
      } else if (cls == Digit) {
        _integer = c - '0';
        AddMantissaDigit(c - '0', false);
        _state = State::Int;
      } else {
        Fail(kNumberDigitExpected);
      }
      return;
    case State::Zero:
      if (cls == Dot) {
        _state = State::Fraction;
      } else if (IsExponentLetter(c)) {
        _state = State::Exponent;
      } else {
        // A digit after the leading zero ends up here as well, so "01" fails as
        // kWrongNumberSyntax.
        EndNumber(cls);
      }
      return;
    case State::Int:
      if (cls == Zero || cls == Digit) {
        // An integer beyond 64 bits is read as the nearest double.
        if (_integerFits) _integerFits = AddDigit(_integer, c - '0', _negative ? kNegativeIntegerBound : kBound);
        AddMantissaDigit(c - '0', false);
      } else if (cls == Dot) {
        _state = State::Fraction;
      } else if (IsExponentLetter(c)) {
        _state = State::Exponent;
      } else {
        EndNumber(cls);
      }
      return;
    case State::Fraction:
      if (cls == Zero || cls == Digit) {
        AddMantissaDigit(c - '0', true);
        ++_fractionDigits;
      } else if (_fractionDigits == 0) {
        Fail(kNumberDigitExpected);
      } else if (IsExponentLetter(c)) {
        _state = State::Exponent;
      } else {
        EndNumber(cls);
      }
      return;
    case State::Exponent:
      if (cls == Plus) return;
      if (cls == Minus) {
        _exponentNegative = true;
      } else if (cls == Zero || cls == Digit) {
        // Past the limit the number is zero or infinite whatever more digits say.
        _exponent = std::min(_exponent * 10 + (c - '0'), kExponentLimit);
        // Counts digits rather than looking at the value: "1e0" has an exponent of 0 and is still
        // reported as a double, while "1e" fails for lack of a digit.
        ++_exponentDigits;
      } else if (_exponentDigits == 0) {
        Fail(kNumberDigitExpected);
      } else {
        EndNumber(cls);
      }
      return;
    case State::Done:
      // End is accepted so that the closing 0 may be fed after a value that was already complete,
      // such as a string or an object.
      if (cls != End && !IsWhitespace(cls)) Fail(kInvalidEndStreamChars);
      return;
  }
}

void Parser::StartValue(uint32_t c, uint8_t cls) {
  switch (cls) {
    case Tab:
    case LineFeed:
    case CarriageReturn:
    case Space:
      return;
    case Quote:
      _inKey = false;
      _state = State::String;
      _sink->OnStringBegin();
      return;
    case Minus:
      ClearNumber();
      _negative = true;
      _state = State::Minus;
      return;
    case Zero:
      ClearNumber();
      _state = State::Zero;
      return;
    case Digit:
      ClearNumber();
      // The digits are kept twice: as a 64-bit integer for OnInteger, and as decimal text with a
      // scale in case the number turns out to need a double.
      _integer = c - '0';
      AddMantissaDigit(c - '0', false);
      _state = State::Int;
      return;
    case OpenBracket:
      Push(kArray);
      // Push may have refused the level for its depth; going on would report the beginning of an
      // array after the error.
      if (_error) return;
      _state = State::ArrayFirst;
      _sink->OnArrayBegin();
      return;
    case OpenBrace:
      Push(kObject);
      if (_error) return;
      _state = State::ObjectFirst;
      _sink->OnObjectBegin();
      return;
    default:
      break;
  }
  // Literals are matched from their second letter on.
  _counter = 1;
  if (c == 'f') {
    _state = State::LiteralFalse;
  } else if (c == 'n') {
    _state = State::LiteralNull;
  } else if (c == 't') {
    _state = State::LiteralTrue;
  } else {
    Fail(kValueExpected);
  }
}

void Parser::InString(uint32_t c, uint8_t cls) {
  // A high surrogate waits only while an escape may still bring its other half. Anything else, the
  // closing quote included, first sends it out alone, while _inKey still says whether it belongs
  // to a key or a value.
  if (_pendingHigh != 0 && cls != Backslash) FlushPendingHigh();
  switch (cls) {
    case End:
      Fail(kUnclosedString);
      return;
    case Control:
    case Tab:
    case LineFeed:
    case CarriageReturn:
      Fail(kInvalidCharacterInString);
      return;
    case Quote:
      if (_inKey) {
        _inKey = false;
        _state = State::Colon;
        _sink->OnKeyEnd();
      } else {
        ValueDone();
        _sink->OnStringEnd();
      }
      return;
    case Backslash:
      _state = State::Escape;
      return;
    default:
      Deliver(c);
      return;
  }
}

void Parser::InEscape(uint32_t c) {
  if (_pendingHigh != 0 && c != 'u') FlushPendingHigh();
  switch (c) {
    case '"':
    case '/':
    case '\\':
      Deliver(c);
      return;
    case 'b':
      Deliver(8);
      return;
    case 'f':
      Deliver(12);
      return;
    case 'n':
      Deliver(10);
      return;
    case 'r':
      Deliver(13);
      return;
    case 't':
      Deliver(9);
      return;
    case 'u':
      _escape = 0;
      _counter = 0;
      _state = State::Unicode;
      return;
    default:
      Fail(kInvalidEscapeSequence);
      return;
  }
}

void Parser::InUnicode(uint32_t c, uint8_t cls) {
  uint32_t digit = 0;
  if (cls == Zero || cls == Digit) {
    digit = c - '0';
  } else if (cls == HexUpper) {
    digit = c - 'A' + 10;
  } else if (cls == HexLower) {
    digit = c - 'a' + 10;
  } else {
    Fail(kInvalidEscapeSequence);
    return;
  }
  _escape = _escape * 16 + digit;
  if (++_counter == 4) DeliverUnit(_escape);
}

// One UTF-16 unit from an escape: an escaped surrogate pair becomes one code point; a lone
// surrogate is passed on as it is.
void Parser::DeliverUnit(uint32_t unit) {
  if (_pendingHigh != 0) {
    if (unit >= kLowSurrogateFirst && unit <= kLowSurrogateLast) {
      const uint32_t codePoint = 0x10000 + ((_pendingHigh - kHighSurrogateFirst) << 10) + (unit - kLowSurrogateFirst);
      _pendingHigh = 0;
      Deliver(codePoint);
      return;
    }
    FlushPendingHigh();
  }
  if (unit >= kHighSurrogateFirst && unit < kLowSurrogateFirst) {
    _pendingHigh = unit;
    // Nothing is delivered yet, so the return to the String state that Deliver would make has to
    // be made here.
    _state = State::String;
    return;
  }
  Deliver(unit);
}

void Parser::FlushPendingHigh() {
  const uint32_t unit = _pendingHigh;
  _pendingHigh = 0;
  Deliver(unit);
}

void Parser::Deliver(uint32_t codePoint) {
  _state = State::String;
  if (_inKey) {
    _sink->OnKeyChar(codePoint);
  } else {
    _sink->OnStringChar(codePoint);
  }
}

void Parser::InLiteral(uint32_t c, const char* word, size_t length, int32_t kind) {
  // StartValue has matched the first letter and set _counter to 1. The word is complete at its
  // last letter, without waiting for a character after it, so the x of "[truex]" is refused by the
  // ArrayNext state.
  if (c != static_cast<unsigned char>(word[_counter])) {
    Fail(kWrongLiteralCharacter);
    return;
  }
  if (++_counter == length) {
    ValueDone();
    _sink->OnLiteral(kind);
  }
}

void Parser::ClearNumber() {
  _integer = 0;
  _integerFits = true;
  _mantissaLength = 0;
  _mantissaScale = 0;
  _droppedNonZero = false;
  _fractionDigits = 0;
  _exponent = 0;
  _exponentDigits = 0;
  _negative = false;
  _exponentNegative = false;
}

// Adds a digit only if the result stays within the bound; otherwise the value is left unchanged.
// After 922337203685477580 the room left is 7 for a positive number and 8 for a negative one, so a
// final 8 fits only the negative. The first test keeps the multiplication by 10 from overflowing
// and serves both bounds, whose tenths are equal.
bool Parser::AddDigit(uint64_t& value, uint32_t digit, uint64_t bound) {
  if (value > kBound / 10) return false;
  const uint64_t shifted = value * 10;
  if (bound - shifted < digit) return false;
  value = shifted + digit;
  return true;
}

// Keeps the number as the digits in _mantissa times ten to the power _mantissaScale. For "0.0012"
// the two zeros after the point bring the scale to -2 and store nothing, then 1 and 2 are stored
// and bring it to -4: 12e-4. An integer digit that no longer fits raises the scale instead, so the
// magnitude is kept.
void Parser::AddMantissaDigit(uint32_t digit, bool fraction) {
  if (_mantissaLength == 0 && digit == 0) {
    // A leading zero only moves the point.
    if (fraction) --_mantissaScale;
    return;
  }
  if (_mantissaLength < kMantissaDigits) {
    _mantissa[_mantissaLength++] = static_cast<char>('0' + digit);
    if (fraction) --_mantissaScale;
    return;
  }
  // Digits beyond those kept decide the rounding only by whether any of them is not zero.
  if (digit != 0) _droppedNonZero = true;
  if (!fraction) ++_mantissaScale;
}

// The character that ends a number is also the next piece of syntax, and the parser does not step
// it again. So the work of the ArrayNext and ObjectNext states on a comma or a closing bracket is
// repeated here, after the number is reported.
void Parser::EndNumber(uint8_t cls) {
  switch (cls) {
    case End:
      ValueDone();
      EmitNumber();
      if (!_stack.empty()) Fail(kUnclosedBraceOrBracket);
      return;
    case Tab:
    case LineFeed:
    case CarriageReturn:
    case Space:
      ValueDone();
      EmitNumber();
      return;
    case Comma:
      if (_stack.empty()) {
        EmitNumber();
        Fail(kInvalidComma);
        return;
      }
      // Counted by hand instead of through ValueDone, since the comma is already consumed and the
      // state after it is set directly below.
      ++_stack.back().count;
      EmitNumber();
      if (_stack.back().kind == kObject) {
        _state = State::ObjectFirst;
        _sink->OnObjectNext();
      } else {
        _state = State::ArrayFirst;
        _sink->OnArrayNext();
      }
      return;
    case CloseBracket:
    case CloseBrace: {
      // The number is counted and reported before its container is closed, so the callback gets
      // the last element ahead of the end. With nothing open, as in "1]", the number is still
      // reported and Pop then fails.
      if (!_stack.empty()) ++_stack.back().count;
      EmitNumber();
      const bool array = cls == CloseBracket;
      if (!Pop(array ? kArray : kObject)) return;
      if (array) {
        _sink->OnArrayEnd();
      } else {
        _sink->OnObjectEnd();
      }
      return;
    }
    default:
      Fail(kWrongNumberSyntax);
      return;
  }
}

void Parser::EmitNumber() {
  // The spelling decides, not the value: 100 is an integer, while 1.0 and 1e2 are doubles. "-0" is
  // the integer 0, and only a form such as "-0.0" keeps its sign.
  if (_fractionDigits == 0 && _exponentDigits == 0 && _integerFits) {
    // The magnitude 2^63 of a negative number wraps to the smallest integer.
    const int64_t number = _negative ? static_cast<int64_t>(0 - _integer) : static_cast<int64_t>(_integer);
    _sink->OnInteger(number);
  } else {
    _sink->OnDouble(NumberAsDouble());
  }
}

// The nearest double to the digits read: exact arithmetic where both factors are exact doubles,
// else the standard library's correctly rounded conversion of the digits kept, followed by a 1
// when a digit beyond them was not zero. A boundary between two doubles has at most 767
// significant digits, so that stand-in lies on the same side of every boundary as the number
// itself and rounds as it does, whatever the number's length.
double Parser::NumberAsDouble() const {
  const int64_t exponent = static_cast<int64_t>(_exponent);
  // Joins the written exponent with the place of the point: "1.25e3" has the digits 125 and a
  // mantissa scale of -2, which gives a scale of 1 and so 1250.
  const int64_t scale = (_exponentNegative ? -exponent : exponent) + _mantissaScale;
  double magnitude = 0;
  // No stored digit means that every digit was zero, so the exponent does not matter; the sign is
  // kept as negative zero.
  if (_mantissaLength == 0) return _negative ? -magnitude : magnitude;

  constexpr uint64_t kExactMantissa = uint64_t{1} << 53;
  constexpr int64_t kExactScale = static_cast<int64_t>(std::size(kExactPowers)) - 1;
  uint64_t mantissa = 0;
  bool exact = !_droppedNonZero && _mantissaLength < kPowersOfTen.size();
  for (size_t i = 0; exact && i < _mantissaLength; ++i) {
    mantissa = mantissa * 10 + static_cast<uint64_t>(_mantissa[i] - '0');
  }
  if (exact && mantissa <= kExactMantissa && scale >= -kExactScale && scale <= kExactScale) {
    const double m = static_cast<double>(mantissa);
    // A negative scale divides by the exact power, because 0.01 and the like are not exact
    // doubles: "1.25" is 125 / 100, rounded once.
    magnitude = scale >= 0 ? m * kExactPowers[scale] : m / kExactPowers[-scale];
    return _negative ? -magnitude : magnitude;
  }
  // "<digits kept>[1]e<scale>", on the stack.
  char text[kMantissaDigits + 32];
  std::memcpy(text, _mantissa.data(), _mantissaLength);
  size_t length = _mantissaLength;
  int64_t textScale = scale;
  if (_droppedNonZero) {
    text[length++] = '1';
    --textScale;
  }
  const auto digits = static_cast<int64_t>(length);
  text[length++] = 'e';
  // The 32 spare bytes hold the added 1, the e and the at most 20 characters of a 64-bit exponent,
  // so the conversion has room enough. The text needs no terminator, as from_chars is given its
  // end.
  const auto written = std::to_chars(text + length, text + sizeof text, textScale);
  const auto result = std::from_chars(text, written.ptr, magnitude);
  // from_chars leaves magnitude unchanged in this case, so it is set by hand. For 1e400 the sum
  // below is 400 + 1, which gives infinity; for 1e-400 it is -399, which gives zero.
  if (result.ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: infinity or zero, as the point's place says.
    magnitude = textScale + digits > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return _negative ? -magnitude : magnitude;
}

void Parser::Push(int32_t kind) {
  if (_stack.size() >= kMaxDepth) {
    Fail(kNestingTooDeep);
    return;
  }
  _stack.push_back({kind, 0});
}

// Closes the top level if it is of the given kind. A mismatch comes only from EndNumber and is
// named after the level that is open: "[1}" gives kMismatchSquareBrackets, while in "[true}" the
// ArrayNext state refuses the brace before Pop is called.
bool Parser::Pop(int32_t kind) {
  if (_stack.empty()) {
    Fail(kMisplacedBraceOrBracket);
    return false;
  }
  if (_stack.back().kind != kind) {
    Fail(_stack.back().kind == kObject ? kMismatchCurlyBraces : kMismatchSquareBrackets);
    return false;
  }
  _stack.pop_back();
  // Runs after the level is gone, so the closed array or object counts as one value of its parent,
  // or completes the text when it had none.
  ValueDone();
  return true;
}

// Must run once for each finished value: the count it raises is what lets the first-element states
// tell an empty container from a trailing comma.
void Parser::ValueDone() {
  if (_stack.empty()) {
    _state = State::Done;
    return;
  }
  Level& level = _stack.back();
  ++level.count;
  _state = level.kind == kObject ? State::ObjectNext : State::ArrayNext;
}

// Gives null instead of throwing when the parser cannot be built, for instance for lack of memory,
// so the caller must test the result.
std::unique_ptr<IParser> CreateParser(IParserCallback* callback) noexcept {
  try {
    return std::make_unique<Parser>(callback);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace JSON
