// What the text file service needs from the machine's file system.
//
// Names reach the file system already resolved: a drive letter, a colon and a path with "\" or
// "/" separators, folded to capitals ("C:\DATA\NAME.LST"), together with the same name in the
// letter case the program gave it ("C:\data\name.lst"), so that a file system that tells case
// apart can find the file and create a new one in the program's spelling. Every call reports
// failure as a FailureKind; the service turns kinds into error numbers.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "runtime/platform/devices.h"

namespace rt::platform {

// Why a call failed. The service maps each kind to an error number by the operation it was in.
enum class FailureKind : std::uint8_t {
  none,
  not_found,           // the file itself does not exist
  path_not_found,      // a directory on the way to the file does not exist
  access_refused,      // no permission, or a directory where a file is wanted
  sharing_conflict,    // busy, locked, or on a read-only file system
  no_handles,          // the process or the system has no free file handle
  directory_full,      // creation found no room for another directory entry
  no_space,            // the medium or a size limit took no more bytes
  interrupted,         // a signal ended a blocking call; the caller may retry
  device_timeout,      // a device did not answer in time
  device_unavailable,  // no such unit behind a device name
  device_not_ready,    // a drive without a medium
  media_error,         // a medium of an unknown kind
  device_error,        // any other failure of the device itself
  no_memory,           // the system had no memory for the call
  other,
};

// What an opened name turned out to be.
enum class FileKind : std::uint8_t {
  regular,      // a disk file: read in blocks, cut off before its first write-out
  fifo,         // read like a file, but a read may wait for the writer
  char_device,  // every byte is handed over at once; a read may wait
};

enum class Access : std::uint8_t { read, write };

using FileHandle = int;

struct FileName {
  std::string_view resolved;  // folded to capitals; what the service compares
  std::string_view spelling;  // the same name in the program's letter case
  // A name the program gave relative to the current directory: the part below it, in the
  // program's case ("DATA\name.lst", "..\x.idx"), which is opened from the current directory
  // itself. The directory's own name plays no part then: it may hold any byte and be of any
  // depth.
  bool from_current = false;
  std::string_view relative;
};

// What a file is, whatever names lead to it: two opens reach the same file when these match.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool known = false;
  friend bool operator==(const FileId&, const FileId&) = default;
};

struct OpenResult {
  FileHandle handle = -1;
  FileKind kind = FileKind::regular;
  FailureKind failure = FailureKind::none;
  FileId id;
  // The program's own terminal (the console's): its keys are the console's to read.
  bool own_terminal = false;
};

struct TransferResult {
  std::size_t count = 0;  // bytes read or taken, also when a failure follows them
  FailureKind failure = FailureKind::none;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The current drive's letter, a capital.
  virtual char current_drive() const = 0;
  // The current directory of `drive` (a capital) without drive and leading "\", with "\"
  // separators ("" for the root), or nothing when that drive has none.
  virtual std::optional<std::string> current_directory(char drive) const = 0;

  // An existing file, read-only or write-only. A directory where a file is wanted is
  // access_refused, and so is a symbolic link that the folder it stands in does not let be
  // followed. A disk file opened for writing is locked exclusively until it is closed; one that
  // another holder has locked is a sharing_conflict. A terminal other than the program's own
  // opened for reading (a serial line, a pty) delivers its bytes as sent, without echo, until
  // it is closed: its own modes are put back then.
  virtual OpenResult open_read(FileName name) = 0;
  virtual OpenResult open_write(FileName name) = 0;
  // Creates the file empty with ordinary attributes, its last component in the given spelling,
  // and closes it again.
  virtual FailureKind create(FileName name) = 0;
  // A device other than the keyboard, the screen and PIPE. `speed` is the serial ports' speed.
  virtual OpenResult open_device(Device device, Access access, unsigned long speed) = 0;

  // True when a read of the handle (a FIFO, a device) would wait for data now.
  virtual bool would_wait(FileHandle handle) = 0;
  // Makes a blocking call of the program's thread (an open, a read, a write) return with
  // `interrupted` soon. Any thread; a call that has not begun yet may miss it, so the caller
  // repeats it while the reason lasts.
  virtual void interrupt_wait() {}

  // Up to buffer.size() bytes; a count of 0 without failure is the end of the file.
  virtual TransferResult read(FileHandle handle, std::span<char> buffer) = 0;
  // Hands over the bytes; a count below bytes.size() without failure is a short write.
  virtual TransferResult write(FileHandle handle, std::span<const char> bytes) = 0;
  // The same for a FIFO or a device, but the wait ends once it has taken no byte for
  // `patience` (nobody reads it): then the count so far, below bytes.size(), without failure.
  // Signals do not end it.
  virtual TransferResult write_within(FileHandle handle, std::span<const char> bytes,
                                      std::chrono::milliseconds patience) = 0;
  // Cuts the file off at its current position.
  virtual FailureKind truncate(FileHandle handle) = 0;
  // The handle is gone afterwards, whatever the result.
  virtual FailureKind close(FileHandle handle) = 0;
};

}  // namespace rt::platform
