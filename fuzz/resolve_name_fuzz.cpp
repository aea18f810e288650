// resolve_name on arbitrary names. It fails only with its own three errors, and every name it
// accepts obeys the name rules: capitals, at most 129 characters, per component at most one
// period with at most 8 characters before it and 3 after, no "." or ".." left, none of the
// refused bytes. An accepted name resolves to itself again, and its spelling folds to it.
//
// Input: a byte that picks the current directory, then the name.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "runtime/base/run_error.h"
#include "runtime/platform/fake_file_system.h"
#include "runtime/textfile/file_name.h"

namespace {

char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
}

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

bool refused(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 32 || std::string_view("\"+,:;<=>[]|*?").find(c) != std::string_view::npos;
}

// One component between separators of an accepted name.
void check_component(std::string_view component) {
  if (component.empty()) return;  // two separators in a row stay as typed
  FUZZ_CHECK(component.front() != '.');
  const std::size_t period = component.find('.');
  const std::size_t before = period == std::string_view::npos ? component.size() : period;
  FUZZ_CHECK(before <= 8);
  if (period != std::string_view::npos) {
    const std::string_view after = component.substr(period + 1);
    FUZZ_CHECK(after.find('.') == std::string_view::npos);
    FUZZ_CHECK(after.size() <= 3);
  }
  for (const char c : component) {
    FUZZ_CHECK(!refused(c));
    FUZZ_CHECK(!(c >= 'a' && c <= 'z'));
  }
}

// The characters of the current directory that still begin `name` after "C:\", cut at one of
// its separators: those do not count against the limit (a Linux working directory may be longer
// than the whole limit). Where ".." left the directory and the name then spelled the same
// folders again this gives more than the resolver allows, never less.
std::size_t kept_directory(std::string_view name, std::string_view directory) {
  std::size_t kept = 0;
  for (std::size_t cut = 0; cut <= directory.size(); ++cut) {
    if (cut != directory.size() && !is_separator(directory[cut])) continue;
    const std::string_view part = directory.substr(0, cut);
    if (name.size() >= 3 + part.size() && name.substr(3, part.size()) == part) kept = part.size();
  }
  return kept;
}

// `allowance`: see kept_directory.
void check_file_name(std::string_view typed, const rt::ResolvedName& got, std::size_t allowance) {
  const std::string& name = got.name;
  FUZZ_CHECK(name.size() <= rt::ResolvedName::kMaxLength + allowance);
  FUZZ_CHECK(name.size() >= 3);
  FUZZ_CHECK(name[1] == ':');
  FUZZ_CHECK(is_separator(name[2]));
  const bool drive_given = typed.size() >= 2 && typed[1] == ':';
  FUZZ_CHECK(name[0] == (drive_given ? upper(typed[0]) : 'C'));
  FUZZ_CHECK(got.spelling.size() == name.size());
  for (std::size_t i = 0; i < name.size(); ++i) FUZZ_CHECK(upper(got.spelling[i]) == name[i]);
  std::size_t start = 3;
  for (std::size_t i = 3; i <= name.size(); ++i) {
    if (i == name.size() || is_separator(name[i])) {
      check_component(std::string_view(name).substr(start, i - start));
      start = i + 1;
    }
  }
}

void check_device(std::string_view typed, const rt::ResolvedName& got) {
  FUZZ_CHECK(typed.size() >= 5 && typed[4] == ':');
  const std::string_view four = rt::device_name(got.device);
  FUZZ_CHECK(got.name == std::string(four) + ':');
  for (std::size_t i = 0; i < 4; ++i) FUZZ_CHECK(upper(typed[i]) == four[i]);
}

struct Outcome {
  rt::ResolvedName name;
  int error = 0;
};

Outcome resolve(std::string_view name, const rt::platform::FileSystem& fs) {
  Outcome outcome;
  try {
    outcome.name = rt::resolve_name(name, fs);
  } catch (const rt::RunEnding& ending) {
    FUZZ_CHECK(ending.reason == rt::EndReason::run_error);
    outcome.error = ending.error;
  }
  return outcome;
}

// Current directories of C: that obey the rules themselves, so the whole result must.
const std::optional<std::string> kDirectories[] = {
    "WORK",
    "",
    std::nullopt,
    "A\\B.C\\DEFGHIJK.LMN",
    "ABCDEFGH.IJK\\ABCDEFGH.IJK\\ABCDEFGH.IJK\\ABCDEFGH.IJK\\ABCDEFGH.IJK\\ABCDEFGH.IJK\\"
    "ABCDEFGH.IJK\\ABCDEFGH.IJK",
    "X\\",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const std::uint8_t which = input.byte();
  const std::string_view typed = input.rest();

  rt::platform::FakeFileSystem fs;
  fs.set_current_directory(kDirectories[which % std::size(kDirectories)]);

  const Outcome got = resolve(typed, fs);
  switch (got.error) {
    case 0:
      break;
    case rt::bad_file_name_or_number:
      FUZZ_CHECK(typed.empty());
      return 0;
    case rt::device_unavailable: {
      // Only a relative name on a drive without a current directory needs one that is missing.
      const bool drive_given = typed.size() >= 2 && typed[1] == ':';
      const std::string_view rest = drive_given ? typed.substr(2) : typed;
      FUZZ_CHECK(rest.empty() || !is_separator(rest.front()));
      FUZZ_CHECK((drive_given && upper(typed[0]) != 'C') || !fs.current_directory('C'));
      return 0;
    }
    case rt::bad_file_name:
      return 0;
    default:
      FUZZ_FAIL("an error resolve_name never raises");
  }
  FUZZ_CHECK(!typed.empty());

  if (got.name.device != rt::platform::Device::none) {
    check_device(typed, got.name);
    return 0;
  }
  const bool drive_given = typed.size() >= 2 && typed[1] == ':';
  const std::string_view rest = drive_given ? typed.substr(2) : typed;
  const bool relative = rest.empty() || !is_separator(rest.front());
  const std::optional<std::string> directory = fs.current_directory('C');
  check_file_name(typed, got.name,
                  relative && directory ? kept_directory(got.name.name, *directory) : 0);

  // Typed again, the result is an absolute name, where every character counts.
  const Outcome again = resolve(got.name.name, fs);
  if (got.name.name.size() > rt::ResolvedName::kMaxLength) {
    FUZZ_CHECK(again.error == rt::bad_file_name);
    return 0;
  }
  FUZZ_CHECK(again.error == 0);
  FUZZ_CHECK(again.name.device == rt::platform::Device::none);
  FUZZ_CHECK(again.name.name == got.name.name);
  return 0;
}
