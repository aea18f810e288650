// The two arguments that every Linux program answers without doing its work.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace app {

// The short usage for an argument of exactly "--help", the name and version for exactly
// "--version"; nothing for anything else ("-h", "--HELP", " --help", two arguments), which is
// a base name as ever.
std::optional<std::string_view> help_or_version(std::span<const char* const> arguments);

}  // namespace app
