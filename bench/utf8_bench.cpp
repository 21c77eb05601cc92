// UTF-8 decoding speed of Utf8ToWide beside glibc's mbstowcs (C.UTF-8) and iconv, on the same
// ASCII-heavy and mixed texts.

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "foundation/text/utf8.h"

namespace {

// Log-line-like text: mostly ASCII with an occasional accented letter.
std::string AsciiHeavyText() {
  // The loop adds whole lines until the text reaches 1 MiB (1 << 20 bytes), so it ends slightly
  // above that size and never in the middle of a multi-byte character.
  std::string text;
  while (text.size() < (1 << 20)) {
    text += "2024/05/17 12:00:01.123 1a2b IngestBrain: Stream started, rate 48000 Hz, caf\xC3\xA9 ok\r\n";
  }
  return text;
}

// Mixed scripts: Latin, Cyrillic, CJK and an emoji in every line.
std::string MixedText() {
  std::string text;
  while (text.size() < (1 << 20)) {
    text += "Stre\xC3\xA4m \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE9\x9F\xB3\xE5\xA3\xB0 "
            "\xF0\x9F\x8E\xA4 mic-01 \xE2\x82\xAC 42\n";
  }
  return text;
}

// Each text is built once, on the first call, and shared by all benchmarks. They call this before
// their timing loops, so building the text is not measured.
const std::string& Input(int64_t which) {
  static const std::string ascii = AsciiHeavyText();
  static const std::string mixed = MixedText();
  return which == 0 ? ascii : mixed;
}

void SetLabel(benchmark::State& state) { state.SetLabel(state.range(0) == 0 ? "ascii-heavy" : "mixed"); }

void BM_Utf8ToWide(benchmark::State& state) {
  const std::string& input = Input(state.range(0));
  for (auto _ : state) {
    std::wstring out = Utf8ToWide(input);
    benchmark::DoNotOptimize(out.data());
  }
  // Throughput counts UTF-8 bytes read, not wide characters written, which keeps the three
  // decoders comparable.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
  SetLabel(state);
}

void BM_Mbstowcs(benchmark::State& state) {
  // mbstowcs decodes by the process's LC_CTYPE locale, and a program starts in the "C" locale, so
  // this must come before the first conversion.
  std::setlocale(LC_CTYPE, "C.UTF-8");
  const std::string& input = Input(state.range(0));
  for (auto _ : state) {
    // A character takes at least one UTF-8 byte, so one wchar_t per input byte is always enough
    // room. Allocating inside the loop counts that cost here, as it is for the string Utf8ToWide
    // returns.
    std::wstring out(input.size(), L'\0');
    const size_t n = std::mbstowcs(out.data(), input.c_str(), out.size());
    // mbstowcs returns size_t(-1) for an invalid sequence; passing that to resize would throw, so
    // the result becomes empty instead.
    out.resize(n == static_cast<size_t>(-1) ? 0 : n);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
  SetLabel(state);
}

void BM_Iconv(benchmark::State& state) {
  const std::string& input = Input(state.range(0));
  iconv_t cd = iconv_open("WCHAR_T", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    state.SkipWithError("iconv_open failed");
    return;
  }
  for (auto _ : state) {
    std::wstring out(input.size(), L'\0');
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    char* dst = reinterpret_cast<char*>(out.data());
    size_t outLeft = out.size() * sizeof(wchar_t);
    // The null call puts the reused descriptor back into its initial state, so nothing carries
    // over from the previous iteration.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    iconv(cd, &in, &inLeft, &dst, &outLeft);
    // outLeft is the unused room in bytes. With a 4-byte wchar_t, 5 input bytes holding 4
    // characters leave 4 of 20 bytes, so the length becomes 5 - 1 = 4.
    out.resize(out.size() - outLeft / sizeof(wchar_t));
    benchmark::DoNotOptimize(out.data());
  }
  iconv_close(cd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
  SetLabel(state);
}

}  // namespace

BENCHMARK(BM_Utf8ToWide)->Arg(0)->Arg(1);
BENCHMARK(BM_Mbstowcs)->Arg(0)->Arg(1);
BENCHMARK(BM_Iconv)->Arg(0)->Arg(1);
