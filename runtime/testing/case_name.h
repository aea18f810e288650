// Test names for a table of cases, made from each case's note: "an arrow is one key press"
// becomes AnArrowIsOneKeyPress. Two notes that give the same name fail the run, so the notes
// of a table must differ in their letters and digits.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace rt::kit {

inline std::string case_name(std::string_view note) {
  std::string name;
  bool word_start = true;
  for (const char c : note) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) == 0) {
      word_start = true;
      continue;
    }
    name += word_start ? static_cast<char>(std::toupper(byte)) : c;
    word_start = false;
  }
  return name.empty() ? "Unnamed" : name;
}

// The fourth argument of INSTANTIATE_TEST_SUITE_P for cases with a `note`.
struct NoteName {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return case_name(info.param.note);
  }
};

}  // namespace rt::kit
