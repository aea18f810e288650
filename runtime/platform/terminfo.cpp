/*
 * Decides from the bytes of a compiled entry whether a terminal can be sent cursor addressing.
 * from_environment builds the ordered folder list; can_address_cursor walks it and hands each file
 * that read_entry returns to entry_addresses_cursor. The parser's answer has three states: true or
 * false ends the search, while nullopt sends it on to the next place. When the list runs out the
 * answer is yes, so finding no usable entry does not turn addressing off.
 */
#include "runtime/platform/terminfo.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdlib>

namespace rt::platform {
namespace {

constexpr int kLegacyMagic = 0432;     // numbers of 16 bits
constexpr int kExtendedMagic = 01036;  // numbers of 32 bits
constexpr std::size_t kHeaderSize = 12;
constexpr int kCursorAddress = 10;  // cup, in the fixed order of the string capabilities
// Far more than any entry holds (the format's own limit is 32 KiB).
constexpr std::size_t kLargestEntry = 64 * 1024;

// The system's folders, after those the environment names.
constexpr std::array<const char*, 3> kSystemFolders{"/etc/terminfo", "/lib/terminfo",
                                                    "/usr/share/terminfo"};

// Does no bounds check: the caller must know that at + 1 lies inside the span. Bytes FF FF become
// 65535 and then -1, which is how absent capabilities and negative counts show up.
int signed16(std::span<const std::uint8_t> bytes, std::size_t at) {
  const auto value = static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
  return static_cast<std::int16_t>(value);
}

// The whole file, or nothing when it cannot be read or is larger than any entry.
std::optional<std::vector<std::uint8_t>> read_entry(const std::string& path) {
  // The folder may come from the environment, so the path can name something other than a regular
  // file. O_NONBLOCK keeps the open from waiting on a FIFO without a writer, and O_NOCTTY keeps a
  // terminal device from becoming the controlling terminal.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  std::array<std::uint8_t, 4096> block{};
  for (;;) {
    const ssize_t got = ::read(fd, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    // End of file, failure and excess size share one exit, which closes the descriptor. The size
    // is tested before the append, so an endless device stops at the cap.
    if (got <= 0 || bytes.size() + static_cast<std::size_t>(got) > kLargestEntry) {
      ::close(fd);
      if (got == 0) return bytes;
      return std::nullopt;
    }
    bytes.insert(bytes.end(), block.begin(), block.begin() + got);
  }
}

bool plain_name(std::string_view term) {
  return !term.empty() && term != "." && term != ".." && term.find('/') == std::string_view::npos;
}

}  // namespace

std::optional<bool> entry_addresses_cursor(std::span<const std::uint8_t> entry) {
  if (entry.size() < kHeaderSize) return std::nullopt;
  const int magic = signed16(entry, 0);
  if (magic != kLegacyMagic && magic != kExtendedMagic) return std::nullopt;
  const std::size_t number_size = magic == kLegacyMagic ? 2 : 4;
  std::array<int, 5> counts{};  // names, booleans, numbers, strings, string table
  for (std::size_t i = 0; i < counts.size(); ++i) {
    counts[i] = signed16(entry, 2 + 2 * i);
    if (counts[i] < 0) return std::nullopt;
  }
  const auto [names, booleans, numbers, strings, table] = counts;
  std::size_t at =
      kHeaderSize + static_cast<std::size_t>(names) + static_cast<std::size_t>(booleans);
  at += at % 2;  // the numbers start on an even byte
  at += static_cast<std::size_t>(numbers) * number_size;
  const std::size_t offsets = at;
  const std::size_t table_size = static_cast<std::size_t>(table);
  // Has to pass before any offset is read. Counts reach 32767 at most, so the sum cannot wrap.
  // Bytes after the table are accepted.
  if (offsets + 2 * static_cast<std::size_t>(strings) + table_size > entry.size()) {
    return std::nullopt;
  }
  // Capabilities count from 0: ten strings end at number 9, and the slot read below would already
  // lie in the table.
  if (strings <= kCursorAddress) return false;
  const int offset = signed16(entry, offsets + 2 * kCursorAddress);
  if (offset < 0) return false;  // -1 absent, -2 cancelled
  if (static_cast<std::size_t>(offset) >= table_size) return std::nullopt;
  return true;
}

TerminfoPlaces TerminfoPlaces::from_environment() {
  TerminfoPlaces places;
  if (const char* own = std::getenv("TERMINFO"); own != nullptr && *own != '\0') {
    places.folders.emplace_back(own);
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    places.folders.push_back(std::string(home) + "/.terminfo");
  }
  if (const char* list = std::getenv("TERMINFO_DIRS"); list != nullptr && *list != '\0') {
    std::string_view rest(list);
    for (;;) {
      const std::size_t colon = rest.find(':');
      const std::string_view folder = rest.substr(0, colon);
      // "a::b" gives a, /usr/share/terminfo, b; a trailing colon adds that folder too. This relies
      // on it being last in kSystemFolders.
      places.folders.emplace_back(folder.empty() ? std::string_view(kSystemFolders.back())
                                                 : folder);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const char* folder : kSystemFolders) places.folders.emplace_back(folder);
  return places;
}

bool can_address_cursor(const char* term, const TerminfoPlaces& places) {
  if (term == nullptr) return true;
  const std::string_view name(term);
  if (name == "dumb") return false;
  if (!plain_name(name)) return true;
  // Entries sit in a folder named by their first letter, or on some systems by its code in
  // hexadecimal.
  constexpr std::string_view kHex = "0123456789abcdef";
  // Unsigned, because a byte above 0x7F in a signed char would make a negative index into kHex.
  // For 'n', 0x6e, the subfolders are "n" and then "6e".
  const auto first = static_cast<unsigned char>(name[0]);
  const std::array<std::string, 2> subfolders{std::string(1, name[0]),
                                              {kHex[first >> 4], kHex[first & 0xFu]}};
  for (const std::string& folder : places.folders) {
    for (const std::string& subfolder : subfolders) {
      const auto entry = read_entry(folder + "/" + subfolder + "/" + std::string(name));
      if (!entry) continue;
      if (const std::optional<bool> answer = entry_addresses_cursor(*entry)) return *answer;
    }
  }
  return true;
}

}  // namespace rt::platform
