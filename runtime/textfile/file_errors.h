// The error number a failed file operation raises: one table, by the kind of the failure and the
// operation it ended.
#pragma once

#include <cstdint>

#include "runtime/platform/file_system.h"

namespace rt {

enum class FileOperation : std::uint8_t {
  open_input,   // the open of a file or device to read
  open_output,  // the open of an existing file or of a device to write
  create,       // the creation of a missing output file, and the open after it
  read,
  write,  // write-outs and closes
};

// The error number of `kind` (not FailureKind::none) in `operation`.
int file_error(FileOperation operation, platform::FailureKind kind) noexcept;

// Whether `kind` is a failure of the device itself, whatever the operation.
bool is_device_failure(platform::FailureKind kind) noexcept;

}  // namespace rt
