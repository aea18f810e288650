/*
 * Compares a lone argument with two exact spellings and answers with a view of fixed text, or with
 * nullopt, on which main goes on to a normal run. The views point at string literals, so they stay
 * valid for the whole process.
 */
#include "app/help.h"

namespace app {

namespace {

// NAMELST_VERSION comes from the project's version in the top-level CMakeLists.txt.
constexpr std::string_view kVersion = "namelst " NAMELST_VERSION "\n";

constexpr std::string_view kUsage =
    "Usage: namelst BASE\n"
    "Reads the index file BASE.idx (BASE is its name without the extension, in any\n"
    "letter case) and writes one name for each of its data lines to name.lst in the\n"
    "current directory, showing its progress on the terminal. Ctrl+\\ stops a run.\n"
    "\n"
    "  namelst --help     print this help and exit\n"
    "  namelst --version  print the name and version and exit\n"
    "\n"
    "Any other argument is a base name. The manual page namelst(1) has every detail.\n";

}  // namespace

std::optional<std::string_view> help_or_version(std::span<const char* const> arguments) {
  // Tested before arguments[0] is read, since the span is empty when no argument was given.
  if (arguments.size() != 1) return std::nullopt;
  const std::string_view argument = arguments[0];
  if (argument == "--help") return kUsage;
  if (argument == "--version") return kVersion;
  return std::nullopt;
}

}  // namespace app
