// The system's message for an error code as the shell prints it inside parentheses: the
// message without its line end; empty for a code without a message.
#pragma once

#include <cstdint>
#include <string>

std::wstring SystemErrorText(uint32_t code);
