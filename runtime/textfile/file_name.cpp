#include "runtime/textfile/file_name.h"

#include <algorithm>

#include <array>
#include <optional>

#include "runtime/base/ascii_case.h"
#include "runtime/base/run_error.h"

namespace rt {

namespace {

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

bool is_bad_byte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte < 32) return true;
  switch (c) {
    case '"':
    case '+':
    case ',':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '[':
    case ']':
    case '|':
      return true;
    default:
      return false;
  }
}

std::optional<platform::Device> device_of(std::string_view name) {
  if (name.size() < 5 || name[4] != ':') return std::nullopt;
  std::array<char, 4> letters{};
  for (std::size_t i = 0; i < letters.size(); ++i) letters[i] = ascii_upper(name[i]);
  const std::string_view four(letters.data(), letters.size());
  for (const platform::DeviceRow& row : platform::kDevices) {
    if (row.name == four) return row.device;
  }
  return std::nullopt;
}

// The settings after "COM1:" begin with the speed; what follows its comma is not looked at.
unsigned long serial_speed(std::string_view settings) {
  constexpr unsigned long kSaturation = 100'000'000;  // far above any rate, keeps the sum small
  unsigned long speed = 0;
  bool any_digit = false;
  for (const char c : settings) {
    if (c == ' ' || c == '\t') continue;
    if (c == ',') break;
    if (c < '0' || c > '9') raise_error(bad_file_name);
    if (speed < kSaturation) speed = speed * 10 + static_cast<unsigned long>(c - '0');
    any_digit = true;
  }
  return any_digit ? speed : ResolvedName::kDefaultSpeed;
}

// Builds the resolved name and its spelling side by side, one component at a time.
class Resolver {
 public:
  explicit Resolver(ResolvedName& out) : out_(out) {}

  void start(char drive, const std::optional<std::string>& directory) {
    append(drive, drive);
    append(':', ':');
    if (!directory) return;  // the rest begins with its own separator
    out_.from_current = true;
    append('\\', '\\');
    // A Linux working directory can be far longer than the names this limit was made for; its
    // own characters do not count, so a short name still opens in a deep folder.
    directory_allowance_ = directory->size();
    for (const char c : *directory) append(c, c);
    if (out_.name.back() != '\\') append('\\', '\\');
  }

  void run(std::string_view rest) {
    in_rest_ = out_.from_current;
    bool wildcard = false;
    for (const char typed : rest) {
      if (is_bad_byte(typed)) raise_error(bad_file_name);
      if (typed == '*' || typed == '?') wildcard = true;
      if (is_separator(typed)) {
        if (end_component()) append(typed, typed);
        reset_component();
      } else if (typed == '.') {
        add_period();
      } else {
        add_character(ascii_upper(typed), typed);
      }
    }
    end_component();
    if (wildcard) raise_error(bad_file_name);
  }

 private:
  void append(char folded, char typed) {
    out_.name.push_back(folded);
    out_.spelling.push_back(typed);
    if (in_rest_) out_.relative.push_back(typed);
    if (out_.name.size() > ResolvedName::kMaxLength + directory_allowance_) {
      raise_error(bad_file_name);
    }
  }

  void reset_component() {
    length_ = 0;
    leading_periods_ = 0;
    before_period_ = 0;
    after_period_ = 0;
    has_period_ = false;
  }

  void add_period() {
    if (length_ == leading_periods_) {  // nothing but periods so far: "." or ".."
      ++leading_periods_;
      ++length_;
      if (leading_periods_ == 3) raise_error(bad_file_name);
      return;
    }
    if (has_period_) raise_error(bad_file_name);
    has_period_ = true;
    ++length_;
    append('.', '.');
  }

  void add_character(char folded, char typed) {
    if (leading_periods_ > 0) raise_error(bad_file_name);
    ++length_;
    if (!has_period_) {
      if (before_period_ < 8) {
        ++before_period_;
        append(folded, typed);
        return;
      }
      has_period_ = true;  // the ninth character starts the extension
      append('.', '.');
    }
    if (after_period_ == 3) return;  // the rest of a long extension is dropped
    ++after_period_;
    append(folded, typed);
  }

  // Applies a "." or ".." component; gives whether the separator after it is to be copied.
  bool end_component() {
    if (leading_periods_ == 0) return true;
    if (leading_periods_ == 2) {
      // The name ends with the separator after the directory to remove; a root has none before.
      const std::string& name = out_.name;
      const std::size_t last = name.size() - 1;
      const std::size_t previous =
          last == 0 ? std::string::npos : name.find_last_of("\\/", last - 1);
      if (previous == std::string::npos || previous < kRootSeparator) raise_error(bad_file_name);
      out_.name.resize(previous + 1);
      out_.spelling.resize(previous + 1);
      // Leaving the current directory gives back the allowance of what was left of it: the
      // characters between "C:\" and the separator that now ends the name.
      const std::size_t kept = previous > kRootSeparator ? previous - kRootSeparator - 1 : 0;
      directory_allowance_ = std::min(directory_allowance_, kept);
      if (in_rest_) leave_relative_component();
    }
    return false;
  }

  // ".." in the part below the current directory: it takes away the component before it there,
  // or, with none left, leads above the directory and stays as it is.
  void leave_relative_component() {
    std::string& relative = out_.relative;
    if (relative.size() == ups_ * 3) {
      relative += "..\\";
      ++ups_;
      return;
    }
    const std::size_t last = relative.size() - 1;  // the separator after the component
    const std::size_t previous =
        last == 0 ? std::string::npos : relative.find_last_of("\\/", last - 1);
    relative.resize(previous == std::string::npos ? 0 : previous + 1);
  }

  static constexpr std::size_t kRootSeparator = 2;  // "C:\": the separator after the colon

  ResolvedName& out_;
  std::size_t directory_allowance_ = 0;
  bool in_rest_ = false;
  std::size_t ups_ = 0;  // the ".." components that lead the relative part
  std::size_t length_ = 0;
  std::size_t leading_periods_ = 0;
  std::size_t before_period_ = 0;
  std::size_t after_period_ = 0;
  bool has_period_ = false;
};

}  // namespace

std::string_view device_name(platform::Device device) {
  if (device == platform::Device::none) return {};
  return platform::device_row(device).name;
}

ResolvedName resolve_name(std::string_view name, const platform::FileSystem& fs) {
  if (name.empty()) raise_error(bad_file_name_or_number);
  ResolvedName result;
  if (const std::optional<platform::Device> device = device_of(name)) {
    result.device = *device;
    result.name = std::string(name.substr(0, 4)) + ':';
    for (char& c : result.name) c = ascii_upper(c);
    result.spelling = result.name;
    if (platform::device_row(*device).kind == platform::DeviceKind::serial)
      result.speed = serial_speed(name.substr(5));
    return result;
  }
  char drive = fs.current_drive();
  std::string_view rest = name;
  if (name.size() >= 2 && name[1] == ':') {
    drive = ascii_upper(name[0]);
    rest = name.substr(2);
  }
  std::optional<std::string> directory;
  if (rest.empty() || !is_separator(rest.front())) {
    directory = fs.current_directory(drive);
    if (!directory) raise_error(device_unavailable);
  }
  Resolver resolver(result);
  resolver.start(drive, directory);
  resolver.run(rest);
  return result;
}

}  // namespace rt
