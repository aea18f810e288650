// An in-memory file system for tests: one drive C: with folders, files, FIFOs and devices. It
// records every call and can be told to fail any call with any failure kind, to take only so
// many bytes before the disk is full, and to deliver fewer bytes than a read asks for.
//
// Paths are given like resolved names ("C:\WORK\INDEX.IDX"); letter case and the kind of
// separator do not matter. The current directory starts as C:\WORK, which exists.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/platform/file_system.h"

namespace rt::platform {

class FakeFileSystem : public FileSystem {
 public:
  enum class Op {
    open_read,
    open_write,
    create,
    open_device,
    read,
    write,
    write_within,
    truncate,
    close
  };

  struct Call {
    Op op;
    std::string name;      // the opened name or device; the file's name for the other calls
    std::size_t size = 0;  // the bytes asked for or handed over
  };

  static constexpr unsigned kAlways = UINT_MAX;

  FakeFileSystem();

  // The current directory of C: ("" for the root, nothing for none).
  void set_current_directory(std::optional<std::string> directory);
  void add_directory(std::string_view path);  // with every folder above it
  void add_file(std::string_view path, std::string_view contents,
                FileKind kind = FileKind::regular);
  // A second name for the file at `existing` (a link): the same FileId, a copy of its contents.
  void add_link(std::string_view path, std::string_view existing);
  // A symbolic link that leads to itself: every open and the creation fail with `other`.
  void add_link_loop(std::string_view path);
  // Whether reads of FIFOs and devices would wait now.
  void set_would_wait(bool waits) { would_wait_ = waits; }
  // A device that open_device finds; reads give `input`.
  void add_device(Device device, std::string_view input = {});
  // The program's own terminal under the name `path`: a character device whose open says so.
  void add_own_terminal(std::string_view path, std::string_view input = {});

  bool exists(std::string_view path) const;
  std::string contents(std::string_view path) const;  // a device's: what was written to it
  std::string spelling(std::string_view path) const;  // the name a file was created under
  std::string device_output(Device device) const;

  // After `skip` calls of `op` that go through, the next `times` ones fail with `kind`.
  void fail(Op op, FailureKind kind, unsigned skip = 0, unsigned times = 1);
  // From now on the disk takes this many bytes in all; then writes take fewer than handed.
  void set_space(std::size_t bytes) { space_ = bytes; }
  // The next write takes at most `bytes` and reports that a signal ended it.
  void interrupt_next_write_after(std::size_t bytes) { interrupt_after_ = bytes; }
  // From now on FIFOs and devices take this many bytes in all, then nothing more, as when
  // nobody reads them: a write waits until a signal ends it (interrupted), write_within gives
  // up (a short count).
  void stall_after(std::size_t bytes) { stall_after_ = bytes; }
  // Every read delivers at most this many bytes.
  void set_read_limit(std::size_t bytes) { read_limit_ = bytes; }

  const std::vector<Call>& calls() const { return calls_; }
  std::vector<Call> calls_of(Op op) const;
  std::size_t open_handles() const { return handles_.size(); }
  unsigned long last_speed() const { return last_speed_; }

  char current_drive() const override { return 'C'; }
  std::optional<std::string> current_directory(char drive) const override;
  OpenResult open_read(FileName name) override;
  OpenResult open_write(FileName name) override;
  FailureKind create(FileName name) override;
  OpenResult open_device(Device device, Access access, unsigned long speed) override;
  bool would_wait(FileHandle handle) override;
  TransferResult read(FileHandle handle, std::span<char> buffer) override;
  TransferResult write(FileHandle handle, std::span<const char> bytes) override;
  TransferResult write_within(FileHandle handle, std::span<const char> bytes,
                              std::chrono::milliseconds patience) override;
  FailureKind truncate(FileHandle handle) override;
  FailureKind close(FileHandle handle) override;

 private:
  struct File {
    std::string data;
    FileKind kind = FileKind::regular;
    std::string spelling;
    std::uint64_t id = 0;
    bool own_terminal = false;
  };
  struct Open {
    std::string key;
    std::size_t position = 0;
  };
  struct Rule {
    Op op;
    FailureKind kind;
    unsigned skip;
    unsigned times;
  };

  static std::string key_of(std::string_view path);
  static std::string device_key(Device device);
  FailureKind injected(Op op);
  // What stands at `name`: none when a file is there, else why it cannot be opened.
  FailureKind look_up(std::string_view resolved, std::string& key) const;
  OpenResult open_existing(Op op, FileName name);
  Open* handle_of(FileHandle handle);

  std::optional<std::string> current_directory_ = "WORK";
  std::set<std::string> directories_;
  std::set<std::string> link_loops_;
  std::map<std::string, File> files_;
  std::map<FileHandle, Open> handles_;
  FileHandle next_handle_ = 3;
  std::vector<Rule> rules_;
  std::vector<Call> calls_;
  std::optional<std::size_t> space_;
  std::optional<std::size_t> read_limit_;
  unsigned long last_speed_ = 0;
  bool would_wait_ = false;
  std::optional<std::size_t> interrupt_after_;
  std::optional<std::size_t> stall_after_;
  TransferResult write_bytes(Op op, FileHandle handle, std::span<const char> bytes);
  std::uint64_t next_id_ = 1;
};

}  // namespace rt::platform
