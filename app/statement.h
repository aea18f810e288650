// Statement places: what statement_check records so that an error report can name the statement
// that was running. The high half is the routine, the low half the step: its letter's character
// code (none for the argument check) above the step number, so "0002:4C0C" is step L12 of the
// index scan.
#pragma once

#include <cstdint>

namespace app {

enum class Routine : std::uint16_t { program_flow = 1, index_scan = 2 };

constexpr std::uint32_t place(Routine routine, char letter, unsigned step) {
  return (std::uint32_t{static_cast<std::uint16_t>(routine)} << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(letter)) << 8) | (step & 0xFFu);
}

constexpr std::uint32_t flow(unsigned step) {
  return place(Routine::program_flow, '\0', step);
}
constexpr std::uint32_t flow(char letter, unsigned step) {
  return place(Routine::program_flow, letter, step);
}
constexpr std::uint32_t scan(char letter, unsigned step) {
  return place(Routine::index_scan, letter, step);
}

static_assert(scan('L', 12) == 0x00024C0Cu);

}  // namespace app
