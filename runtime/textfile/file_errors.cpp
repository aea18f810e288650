#include "runtime/textfile/file_errors.h"

#include <array>
#include <cstddef>
#include <initializer_list>

#include "runtime/base/run_error.h"

namespace rt {

namespace {

constexpr std::size_t kKinds = static_cast<std::size_t>(platform::FailureKind::other) + 1;
constexpr std::size_t kOperations = static_cast<std::size_t>(FileOperation::write) + 1;

// A set of failure kinds, one bit each.
using Kinds = std::uint32_t;
static_assert(kKinds <= 32);

constexpr Kinds kinds(std::initializer_list<platform::FailureKind> list) {
  Kinds set = 0;
  for (const platform::FailureKind kind : list) set |= Kinds{1} << static_cast<unsigned>(kind);
  return set;
}

// A set of operations, one bit each.
enum Operations : std::uint8_t {
  kOpenInput = 1 << 0,
  kOpenOutput = 1 << 1,
  kCreate = 1 << 2,
  kRead = 1 << 3,
  kWrite = 1 << 4,
  kOpens = kOpenInput | kOpenOutput,
  kEvery = kOpens | kCreate | kRead | kWrite,
};
static_assert(kOperations <= 8);

constexpr Kinds kDeviceFailures =
    kinds({platform::FailureKind::device_timeout, platform::FailureKind::device_unavailable,
           platform::FailureKind::device_not_ready, platform::FailureKind::media_error,
           platform::FailureKind::device_error});

// A row that names no kinds holds for every kind that no other row names for its operation.
struct Row {
  int error;
  unsigned operations;
  Kinds kinds;
};

using K = platform::FailureKind;

// By error number, as the man page lists them.
// clang-format off
constexpr Row kRows[] = {
    // error                operations               kinds
    {out_of_memory,          kEvery,                 kinds({K::no_memory})},
    {device_timeout,         kEvery,                 kinds({K::device_timeout})},
    {file_not_found,         kCreate,                kinds({K::not_found, K::path_not_found})},
    {file_not_found,         kOpenInput,             0},  // the file's absence, no free handle
    {device_io_error,        kEvery,                 kinds({K::device_error})},
    {disk_full,              kWrite,                 kinds({K::no_space})},
    {too_many_files,         kOpenOutput | kCreate,  0},  // a full directory, no free handle
    {device_unavailable,     kEvery,                 kinds({K::device_unavailable})},
    {permission_denied,      kEvery,                 kinds({K::sharing_conflict})},
    {disk_not_ready,         kEvery,                 kinds({K::device_not_ready})},
    {disk_media_error,       kEvery,                 kinds({K::media_error})},
    {path_file_access_error, kOpens | kCreate,       kinds({K::access_refused})},
    {path_file_access_error, kRead | kWrite,         0},
    {path_not_found,         kOpens,                 kinds({K::path_not_found})},
};
// clang-format on

using Numbers = std::array<std::array<int, kKinds>, kOperations>;

struct Spread {
  Numbers numbers{};
  bool sound = true;  // every kind has one number in every operation
};

// The table spread out by operation and kind. Unsound when two rows name the same kind for the
// same operation, or when an operation has no row for the kinds no other row names.
constexpr Spread spread() {
  Spread out;
  for (std::size_t op = 0; op < kOperations; ++op) {
    int others = 0;
    for (const Row& row : kRows) {
      if ((row.operations & (1u << op)) == 0) continue;
      if (row.kinds == 0) {
        if (others != 0) out.sound = false;
        others = row.error;
        continue;
      }
      for (std::size_t kind = 0; kind < kKinds; ++kind) {
        if ((row.kinds & (Kinds{1} << kind)) == 0) continue;
        if (out.numbers[op][kind] != 0) out.sound = false;
        out.numbers[op][kind] = row.error;
      }
    }
    if (others == 0) out.sound = false;
    for (int& number : out.numbers[op]) {
      if (number == 0) number = others;
    }
  }
  return out;
}

constexpr Spread kSpread = spread();
static_assert(kSpread.sound, "every failure kind has one error number in every operation");

}  // namespace

int file_error(FileOperation operation, platform::FailureKind kind) noexcept {
  return kSpread.numbers[static_cast<std::size_t>(operation)][static_cast<std::size_t>(kind)];
}

bool is_device_failure(platform::FailureKind kind) noexcept {
  return (kDeviceFailures & (Kinds{1} << static_cast<unsigned>(kind))) != 0;
}

}  // namespace rt
