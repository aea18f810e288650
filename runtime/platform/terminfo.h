// Whether a terminal type can place the cursor, from its compiled terminfo entry.
//
// The entry is read as the small binary format it is (term(5)): a header of six little-endian
// 16-bit counts, the names, the booleans, the numbers (16 or 32 bits each, by the magic number)
// and the string capabilities as offsets into a table. Cursor addressing is the string
// capability `cup`, number 10. No terminal library is needed for one capability.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rt::platform {

// What a compiled entry says of cursor addressing; nullopt when the bytes are no entry.
std::optional<bool> entry_addresses_cursor(std::span<const std::uint8_t> entry);

// The folders searched for an entry, in the order the terminfo library searches them: TERMINFO,
// ~/.terminfo, each of TERMINFO_DIRS (an empty one is the system's), then the system's own.
struct TerminfoPlaces {
  std::vector<std::string> folders;
  static TerminfoPlaces from_environment();
};

// Whether a terminal of type `term` can place the cursor. TERM=dumb cannot, whatever is
// installed; an entry found says it for its type. Where nothing can be known (no TERM, no entry
// installed) the answer is yes: every terminal in use today takes the few ANSI sequences this
// program sends.
bool can_address_cursor(const char* term, const TerminfoPlaces& places);

}  // namespace rt::platform
