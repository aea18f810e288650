// Checks number_text for every finite binary32 value against a second conversion built another
// way: the C library's exact decimal expansion ("%.120e" prints every digit of a binary32 value,
// which has at most 112 significant ones), then rounding and layout done on the digit string.
// Neither the digits nor the rounding share code with the production path.
//
// Runs for some minutes on all cores; prints a progress line and, at the end, the totals. Exit
// status 1 when any value differs. Not part of the test suite.
#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "runtime/numbers/numbers.h"

namespace {

constexpr int kPrecision = 120;  // digits after the first: room past the longest expansion
constexpr int kLongestExpansion = 112;

// Adds one to the last digit of a digit string; returns true when the carry runs out of the
// first digit (the string is then all zeros and a leading 1 is due).
bool increment(std::string& digits) {
  for (std::size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return false;
    }
    digits[i] = '0';
  }
  return true;
}

// Keeps `keep` digits, rounding half up on the next one; `power` is that of the first digit.
void round_half_up(std::string& digits, std::size_t keep, int& power) {
  if (digits.size() <= keep) return;
  const bool up = digits[keep] >= '5';
  digits.resize(keep);
  if (up && increment(digits)) {
    digits.insert(digits.begin(), '1');
    digits.pop_back();
    ++power;
  }
}

void strip_zeros(std::string& digits) {
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
}

// The reference text, or an empty string when the library's expansion was not exact.
std::string reference_text(float value) {
  const bool negative = std::signbit(value);
  const double magnitude = std::abs(static_cast<double>(value));
  if (magnitude == 0) return " 0";

  char printed[kPrecision + 16];
  std::snprintf(printed, sizeof printed, "%.*e", kPrecision, magnitude);
  std::string digits;
  digits += printed[0];
  digits.append(printed + 2, kPrecision);
  const int exponent_field = std::atoi(printed + 2 + kPrecision + 1);  // after the 'e'
  if (digits.find_first_not_of('0', kLongestExpansion) != std::string::npos) return "";

  int power = exponent_field;  // of the first digit
  strip_zeros(digits);
  round_half_up(digits, 16, power);
  strip_zeros(digits);
  round_half_up(digits, 7, power);
  strip_zeros(digits);

  const int n = static_cast<int>(digits.size());
  const int last = power - n + 1;  // the power of the last digit
  std::string text(1, negative ? '-' : ' ');
  if (last >= -7 && last <= 7 && power + 1 <= 7) {
    // Fixed form, one position at a time from the highest written down to the lowest.
    auto digit_at = [&](int position) {
      const int index = power - position;
      return index >= 0 && index < n ? digits[static_cast<std::size_t>(index)] : '0';
    };
    const int top = power >= 0 ? power : -1;
    const int bottom = std::min(last, 0);
    for (int position = top; position >= bottom; --position) {
      if (position == -1) text += '.';
      text += digit_at(position);
    }
  } else {
    text += digits[0];
    if (n > 1) text += "." + digits.substr(1);
    char exponent[16];
    std::snprintf(exponent, sizeof exponent, "E%c%02d", power < 0 ? '-' : '+', std::abs(power));
    text += exponent;
  }
  return text;
}

struct Totals {
  std::atomic<std::uint64_t> checked{0};
  std::atomic<std::uint64_t> mismatches{0};
  std::mutex report;
};

constexpr std::uint64_t kChunk = std::uint64_t{1} << 20;
constexpr std::uint64_t kPatterns = std::uint64_t{1} << 32;

void check_chunks(std::atomic<std::uint64_t>& next_chunk, Totals& totals) {
  for (;;) {
    const std::uint64_t first = next_chunk.fetch_add(1) * kChunk;
    if (first >= kPatterns) return;
    std::uint64_t checked = 0;
    for (std::uint64_t pattern = first; pattern < first + kChunk; ++pattern) {
      const auto bits = static_cast<std::uint32_t>(pattern);
      if ((bits & 0x7F800000) == 0x7F800000) continue;  // infinities and NaNs
      const auto value = std::bit_cast<float>(bits);
      char out[16];
      const std::string_view got(out, rt::number_text_to(value, out));
      const std::string want = reference_text(value);
      ++checked;
      if (got != want) {
        const std::uint64_t seen = totals.mismatches.fetch_add(1);
        if (seen < 20) {
          const std::lock_guard lock(totals.report);
          std::fprintf(stderr, "\nbits %08x: number_text \"%.*s\", reference \"%s\"\n", bits,
                       static_cast<int>(got.size()), got.data(),
                       want.empty() ? "(expansion not exact)" : want.c_str());
        }
      }
    }
    totals.checked.fetch_add(checked);
  }
}

}  // namespace

int main() {
  constexpr std::uint64_t kFinite = kPatterns - 2 * (std::uint64_t{1} << 23);
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  Totals totals;
  std::atomic<std::uint64_t> next_chunk{0};
  const auto start = std::chrono::steady_clock::now();
  auto seconds_since_start = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };

  std::vector<std::thread> workers;
  for (unsigned i = 0; i < threads; ++i)
    workers.emplace_back([&] { check_chunks(next_chunk, totals); });

  std::fprintf(stderr, "checking %llu finite values on %u threads\n",
               static_cast<unsigned long long>(kFinite), threads);
  while (totals.checked.load() < kFinite) {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const std::uint64_t checked = totals.checked.load();
    const std::lock_guard lock(totals.report);
    std::fprintf(stderr, "\r%llu of %llu (%.1f%%), %llu mismatches, %.0f s   ",
                 static_cast<unsigned long long>(checked), static_cast<unsigned long long>(kFinite),
                 100.0 * static_cast<double>(checked) / static_cast<double>(kFinite),
                 static_cast<unsigned long long>(totals.mismatches.load()), seconds_since_start());
  }
  for (std::thread& worker : workers) worker.join();

  const std::uint64_t mismatches = totals.mismatches.load();
  std::printf("\nchecked %llu finite binary32 values: %llu mismatches, %.0f s on %u threads\n",
              static_cast<unsigned long long>(totals.checked.load()),
              static_cast<unsigned long long>(mismatches), seconds_since_start(), threads);
  return mismatches == 0 ? 0 : 1;
}
