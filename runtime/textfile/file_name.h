// File names as programs give them, checked and resolved to the one name a file is known by.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "runtime/platform/file_system.h"

namespace rt {

struct ResolvedName {
  static constexpr std::size_t kMaxLength = 129;
  static constexpr unsigned long kDefaultSpeed = 300;

  platform::Device device = platform::Device::none;
  // A file: drive, colon, directory and name, folded to capitals ("C:\home\ann\NAME.LST"; the
  // current directory keeps its own spelling). A device: its four letters and the colon.
  std::string name;
  // The same name in the program's letter case, which a new file is created in.
  std::string spelling;
  // A name given relative to the current directory: the part below it in the program's case,
  // "." and ".." applied ("..\x.idx" when it leads above), which the file system opens from
  // the current directory itself.
  bool from_current = false;
  std::string relative;
  unsigned long speed = kDefaultSpeed;  // COM1, COM2: the speed the settings ask for
};

// Checks and resolves `name`: 52 for the empty name, 64 for a name that breaks the rules or bad
// serial settings, 68 when a relative name needs a current directory that its drive lacks.
ResolvedName resolve_name(std::string_view name, const platform::FileSystem& fs);

// "KYBD", "SCRN", ...: the device's four letters.
std::string_view device_name(platform::Device device);

}  // namespace rt
