// The size of a terminal's window, in rows and columns.
#pragma once

namespace rt {

struct TerminalSize {
  int rows;
  int columns;
  friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

}  // namespace rt
