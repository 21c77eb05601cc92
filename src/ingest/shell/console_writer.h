// The program's console: every text goes to standard output as UTF-8, whole and flushed, one
// writer at a time (the shell, the console sniffer on the log's writer thread).
#pragma once

#include <string_view>

void ConsoleWrite(std::wstring_view text);
// The text and a line end.
void ConsoleWriteLine(std::wstring_view text);
// Bytes as they are (already UTF-8).
void ConsoleWriteNarrow(std::string_view text);
