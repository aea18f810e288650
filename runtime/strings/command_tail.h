// The command tail: the text after the program's name, as the program logic reads it.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "runtime/strings/strings.h"

namespace rt {

// The tail as Linux passes it: the arguments after the program's name, joined by single blanks
// and cut to 126 bytes, the room the tail has on the system this program comes from.
std::string tail_from_arguments(std::span<const char* const> arguments);

// The shaped command tail: leading blanks skipped, a to z made capitals, cut at CR or NUL.
StrValue command_tail(std::string_view platform_tail);

}  // namespace rt
