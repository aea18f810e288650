// The model's screen as text, so that a test can compare it with a picture.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "runtime/screen/text_screen.h"

namespace rt::kit {

// The 80 bytes of row `row` of the model.
inline std::string row_bytes(const TextScreen& screen, int row) {
  std::string bytes;
  for (int column = 1; column <= TextScreen::kColumns; ++column) {
    bytes += static_cast<char>(screen.cell(row, column).byte);
  }
  return bytes;
}

// Row `row` of the model, trailing blanks dropped.
inline std::string row_text(const TextScreen& screen, int row) {
  std::string text = row_bytes(screen, row);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// Every row as row_text gives it, each ended by a line feed; the blank rows at the bottom are
// left out, so a picture shows only what was written.
inline std::string screen_text(const TextScreen& screen) {
  std::string text;
  std::string blank_rows;
  for (int row = 1; row <= TextScreen::kRows; ++row) {
    const std::string line = row_text(screen, row);
    if (line.empty()) {
      blank_rows += '\n';
      continue;
    }
    text += blank_rows + line + '\n';
    blank_rows.clear();
  }
  return text;
}

// "row,column" of the first cell in which two models differ (its byte, its attribute or whether
// the model decides it), or "" when they agree everywhere.
inline std::string first_cell_apart(const TextScreen& a, const TextScreen& b) {
  for (int row = 1; row <= TextScreen::kRows; ++row) {
    for (int column = 1; column <= TextScreen::kColumns; ++column) {
      if (a.cell(row, column) != b.cell(row, column) ||
          a.known(row, column) != b.known(row, column))
        return std::to_string(row) + "," + std::to_string(column);
    }
  }
  return "";
}

// A picture as screen_text gives it, from its rows top down.
inline std::string picture(std::initializer_list<std::string_view> rows) {
  std::string text;
  for (const std::string_view row : rows) {
    text += row;
    text += '\n';
  }
  return text;
}

}  // namespace rt::kit
