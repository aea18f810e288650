// KeyParser on arbitrary keyboard bytes in chunks, with the Escape wait running out between
// some of them: its key presses equal a model written apart from it (each stretch between two
// waits cut on its own), they give back every byte in order, none is longer than the parser's
// limit, only a press that starts with ESC has more than one byte, and a press carries a cursor
// position exactly when its bytes are ESC [ row ; column R.
//
// Input: chunks of one steering byte (bits 0-5: how many bytes follow; bit 7: the wait runs
// out after them; bit 6: time passes, but a little less than the wait) and the bytes.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "runtime/console/key_parser.h"

namespace {

using rt::KeyParser;
using namespace std::chrono_literals;

constexpr char kEscape = '\x1b';

struct Press {
  std::string bytes;
  std::optional<rt::Position> report;
};

std::optional<int> model_number(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  if (digits.size() > 5) return std::nullopt;
  const int value = std::stoi(std::string(digits));
  return value <= 99999 ? std::optional<int>(value) : std::nullopt;
}

std::optional<rt::Position> model_report(std::string_view key) {
  if (key.size() < 2 || key.substr(0, 2) != "\x1b[" || key.back() != 'R') return std::nullopt;
  const std::string_view params = key.substr(2, key.size() - 3);
  const std::size_t semicolon = params.find(';');
  if (semicolon == std::string_view::npos) return std::nullopt;
  const auto row = model_number(params.substr(0, semicolon));
  const auto column = model_number(params.substr(semicolon + 1));
  if (!row || !column) return std::nullopt;
  return rt::Position{*row, *column};
}

bool is_final(char c) {
  return c >= 0x40 && c <= 0x7E;
}

// The length of the key press at the front of `s`, all of which came before the wait ran out.
std::size_t model_length(std::string_view s) {
  const std::size_t n = s.size();
  if (s[0] != kEscape || n == 1 || s[1] == kEscape) return 1;
  if (s[1] == 'O') return std::min<std::size_t>(3, n);
  if (s[1] != '[') return 2;
  if (n > 2 && s[2] == '[') return std::min<std::size_t>(4, n);
  if (n > 2 && s[2] == '?') {  // a device attributes answer: up to its final byte, however far
    for (std::size_t j = 3; j < n; ++j) {
      if (is_final(s[j])) return j + 1;
    }
    return n;
  }
  for (std::size_t j = 2; j < n; ++j) {
    if (is_final(s[j]) || j + 1 == KeyParser::kMaxKeyLength) return j + 1;
  }
  return n;
}

// What the parser hands out of a device attributes answer: the bytes that fit before the last
// place, which is kept for the final byte; the rest of a long one is dropped.
std::string model_bytes(std::string_view key) {
  const std::size_t room = KeyParser::kMaxKeyLength - 1;
  if (key.size() < 3 || key.substr(0, 3) != "\x1b[?" || key.size() <= room) return std::string(key);
  std::string kept(key.substr(0, room));
  if (is_final(key.back())) kept += key.back();
  return kept;
}

void model_split(std::string_view stretch, std::vector<Press>& out) {
  while (!stretch.empty()) {
    const std::string_view key = stretch.substr(0, model_length(stretch));
    out.push_back({model_bytes(key), model_report(key)});
    stretch.remove_prefix(key.size());
  }
}

void take(const std::optional<KeyParser::KeyPress>& key, std::vector<Press>& out) {
  if (!key) return;
  FUZZ_CHECK(!key->bytes.empty() && key->bytes.size() <= KeyParser::kMaxKeyLength);
  FUZZ_CHECK(key->bytes.size() == 1 || key->bytes[0] == 0x1B);
  out.push_back({std::string(key->bytes.begin(), key->bytes.end()), key->cursor_report});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  KeyParser parser;
  KeyParser::Clock::time_point now{};
  KeyParser::Clock::time_point last_byte{};
  std::vector<Press> got;
  std::vector<Press> want;
  std::string all;
  std::string stretch;  // the bytes since the wait last ran out
  while (!input.empty()) {
    const std::uint8_t steer = input.byte();
    const std::string_view bytes = input.take(steer & 0x3Fu);
    for (const char c : bytes) take(parser.add(static_cast<std::uint8_t>(c), now), got);
    if (!bytes.empty())
      FUZZ_CHECK(!parser.partial() || parser.deadline() == now + KeyParser::kEscapeWait);
    if (!bytes.empty()) last_byte = now;
    all += bytes;
    stretch += bytes;
    if ((steer & 0x80u) != 0) {
      now = std::max(now, last_byte + KeyParser::kEscapeWait);
      take(parser.time_passed(now), got);
      FUZZ_CHECK(!parser.partial());
      model_split(stretch, want);
      stretch.clear();
    } else if ((steer & 0x40u) != 0) {
      const bool was_partial = parser.partial();
      take(parser.time_passed(last_byte + KeyParser::kEscapeWait - 1ms), got);
      FUZZ_CHECK(parser.partial() == was_partial);
    }
    now += 1ms;  // each read comes a little later
  }
  // The wait runs out at the end.
  take(parser.time_passed(last_byte + KeyParser::kEscapeWait), got);
  FUZZ_CHECK(!parser.partial());
  model_split(stretch, want);

  // Every byte is in one key press, but for what a long device attributes answer drops.
  std::string joined;
  for (const Press& press : got) joined += press.bytes;
  std::string modelled;
  for (const Press& press : want) modelled += press.bytes;
  FUZZ_CHECK(joined == modelled);
  FUZZ_CHECK(modelled.size() == all.size() || all.find("\x1b[?") != std::string::npos);
  FUZZ_CHECK(got.size() == want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    FUZZ_CHECK(got[i].bytes == want[i].bytes);
    FUZZ_CHECK(got[i].report.has_value() == want[i].report.has_value());
    if (got[i].report) FUZZ_CHECK(*got[i].report == *want[i].report);
  }
  return 0;
}
