/*
 * Joins the program's arguments into one bounded text and shapes such a text into the string value
 * the program logic reads.
 */
#include "runtime/strings/command_tail.h"

#include <cstddef>

#include "runtime/base/ascii_case.h"

namespace rt {

namespace {

constexpr std::size_t kTailLimit = 126;

}  // namespace

std::string tail_from_arguments(std::span<const char* const> arguments) {
  std::string tail;
  for (std::size_t i = 0; i < arguments.size() && tail.size() < kTailLimit; ++i) {
    if (i > 0) tail += ' ';
    tail += arguments[i];
  }
  // The loop tests the limit only before each argument, so the last one joined can overshoot:
  // "ab", a blank and 200 more bytes make 203, cut here to 126.
  if (tail.size() > kTailLimit) tail.resize(kTailLimit);
  return tail;
}

StrValue command_tail(std::string_view platform_tail) {
  std::size_t start = 0;
  while (start < platform_tail.size() && platform_tail[start] == ' ') ++start;
  std::size_t end = start;
  while (end < platform_tail.size() && platform_tail[end] != '\r' && platform_tail[end] != '\0') {
    ++end;
  }
  StrValue result;
  char* out = result.resize(end - start);
  for (std::size_t i = start; i < end; ++i) *out++ = ascii_upper(platform_tail[i]);
  return result;
}

}  // namespace rt
