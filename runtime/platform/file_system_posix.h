// The file system on Linux: one drive C: whose root is "/" and whose current directory is the
// process's working directory. Folded names find their files without regard to letter case;
// a new file takes the program's spelling.
#pragma once

#include "runtime/platform/file_system.h"

namespace rt {

class PosixFileSystem : public FileSystem {
 public:
  char current_drive() const override { return 'C'; }
  std::optional<std::string> current_directory(char drive) const override;
  OpenResult open_read(FileName name) override;
  OpenResult open_write(FileName name) override;
  FailureKind create(FileName name) override;
  OpenResult open_device(Device device, Access access, unsigned long speed) override;
  TransferResult read(FileHandle handle, std::span<char> buffer) override;
  TransferResult write(FileHandle handle, std::span<const char> bytes) override;
  FailureKind truncate(FileHandle handle) override;
  FailureKind close(FileHandle handle) override;
};

// The Linux path that a resolved name's spelling ("C:\data\name.lst") stands for, each component
// found on disk without regard to case; path_not_found when a folder on the way is missing or
// the drive is not C:.
struct HostPath {
  std::string path;
  FailureKind failure = FailureKind::none;
};
HostPath host_path(std::string_view spelling);

}  // namespace rt
