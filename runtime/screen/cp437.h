// Code page 437, the console's single-byte code page, as Unicode glyphs for a UTF-8 terminal.
//
// Every byte has a visible glyph, the control range 0-31 and 127 included, so a cell never sends
// a raw control byte to the terminal. Bytes 0 and 255 show as a blank.
#pragma once

#include <cstdint>
#include <string_view>

namespace rt {

// The Unicode code point shown for `byte`.
char32_t cp437_code_point(std::uint8_t byte);

// The UTF-8 encoding of that code point (1 to 3 bytes).
std::string_view cp437_glyph(std::uint8_t byte);

}  // namespace rt
