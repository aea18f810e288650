// The file system on Linux: one drive C: whose root is "/" and whose current directory is the
// process's working directory. Folded names find their files without regard to letter case;
// a new file takes the program's spelling. Names relative to the working directory are opened
// from it, one folder at a time, so its own name and depth never matter.
#pragma once

#include <pthread.h>
#include <termios.h>

#include <csignal>
#include <vector>

#include "runtime/platform/file_system.h"

namespace rt::platform {

class PosixFileSystem : public FileSystem {
 public:
  // The signal that interrupt_wait sends to the thread that made the file system; its default
  // is to be ignored, so that one sent from outside does no harm.
  static constexpr int kWakeSignal = SIGURG;

  PosixFileSystem();
  char current_drive() const override { return 'C'; }
  std::optional<std::string> current_directory(char drive) const override;
  OpenResult open_read(FileName name) override;
  OpenResult open_write(FileName name) override;
  FailureKind create(FileName name) override;
  OpenResult open_device(Device device, Access access, unsigned long speed) override;
  TransferResult read(FileHandle handle, std::span<char> buffer) override;
  TransferResult write(FileHandle handle, std::span<const char> bytes) override;
  TransferResult write_within(FileHandle handle, std::span<const char> bytes,
                              std::chrono::milliseconds patience) override;
  FailureKind truncate(FileHandle handle) override;
  FailureKind close(FileHandle handle) override;
  bool would_wait(FileHandle handle) override;
  void interrupt_wait() override;

 private:
  // A terminal read as sent: its modes as found, and as this program set them.
  struct TerminalModes {
    int handle;
    termios found;
    termios set;
  };
  void read_as_sent(int handle);
  void configure_serial(int handle, unsigned long speed);
  void keep_modes(int handle, const termios& found);
  void put_modes_back(int handle);

  pthread_t program_thread_;
  std::vector<TerminalModes> terminals_;
};

}  // namespace rt::platform
