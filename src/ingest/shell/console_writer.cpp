/*
 * Turns wide text into UTF-8 and writes it to standard output under one process-wide mutex; the
 * line end is joined on beforehand, so a line goes out in one write.
 */
#include "ingest/shell/console_writer.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "foundation/text/utf8.h"

namespace {

std::mutex g_consoleMutex;

}  // namespace

void ConsoleWriteNarrow(std::string_view text) {
  std::lock_guard<std::mutex> lock(g_consoleMutex);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void ConsoleWrite(std::wstring_view text) { ConsoleWriteNarrow(WideToUtf8(text)); }

void ConsoleWriteLine(std::wstring_view text) { ConsoleWriteNarrow(WideToUtf8(text) + "\n"); }
