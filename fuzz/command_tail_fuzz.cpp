// command_tail on arbitrary bytes, and on arbitrary argument lists the way Linux passes them
// (the input split at bytes 0): the tail is at most 126 bytes, the shaped tail has no leading
// blank, no small letter, no CR and no byte 0, and both equal a model written apart from them.
// The argument check's trim is applied to the result as the program does.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "runtime/strings/command_tail.h"
#include "runtime/strings/string_space.h"

namespace {

constexpr std::size_t kTailLimit = 126;

std::string model_shaped(std::string_view tail) {
  std::string out;
  std::size_t i = 0;
  while (i < tail.size() && tail[i] == ' ') ++i;
  for (; i < tail.size() && tail[i] != '\r' && tail[i] != '\0'; ++i) {
    const char c = tail[i];
    out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  }
  return out;
}

void check_shaped(std::string_view tail, std::string_view got) {
  FUZZ_CHECK(got == model_shaped(tail));
  FUZZ_CHECK(got.empty() || got.front() != ' ');
  for (const char c : got) FUZZ_CHECK(!(c >= 'a' && c <= 'z') && c != '\r' && c != '\0');

  const rt::StrValue trimmed = rt::trim_right(rt::trim_left(got));
  std::string_view want = got;
  while (!want.empty() && want.back() == ' ') want.remove_suffix(1);
  FUZZ_CHECK(trimmed.view() == want);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static rt::StringSpace strings;  // one pool for every run, as in the program
  fuzz::Input input(data, size);
  const std::string_view bytes = input.take(rt::StrValue::kMaxLength);

  check_shaped(bytes, rt::command_tail(bytes).view());

  // As arguments: no argument holds a byte 0, so the input splits there.
  std::vector<std::string> arguments;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= bytes.size(); ++i) {
    if (i == bytes.size() || bytes[i] == '\0') {
      if (i > start || i < bytes.size()) arguments.emplace_back(bytes.substr(start, i - start));
      start = i + 1;
    }
  }
  std::vector<const char*> pointers;
  std::string joined;
  for (const std::string& argument : arguments) {
    pointers.push_back(argument.c_str());
    if (&argument != &arguments.front()) joined += ' ';
    joined += argument;
  }
  if (joined.size() > kTailLimit) joined.resize(kTailLimit);
  const std::string tail = rt::tail_from_arguments(pointers);
  FUZZ_CHECK(tail == joined);
  check_shaped(tail, rt::command_tail(tail).view());
  return 0;
}
