// A place on the screen: 1-based row and column.
#pragma once

namespace rt {

struct Position {
  int row;
  int column;
  friend bool operator==(const Position&, const Position&) = default;
};

}  // namespace rt
