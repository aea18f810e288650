#include "runtime/platform/file_system_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "runtime/base/ascii_case.h"
#include "runtime/platform/device_setting.h"

namespace rt::platform {

namespace {

FailureKind kind_of(int error) {
  switch (error) {
    case ENOENT:
      return FailureKind::not_found;
    case ENOTDIR:
      return FailureKind::path_not_found;
    case EACCES:
    case EPERM:
    case EISDIR:
      return FailureKind::access_refused;
    case EBUSY:
    case ETXTBSY:
    case EAGAIN:  // a lock held by another process
    case EROFS:
      return FailureKind::sharing_conflict;
    case EMFILE:
    case ENFILE:
      return FailureKind::no_handles;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return FailureKind::no_space;
    case EINTR:
      return FailureKind::interrupted;
    case ETIMEDOUT:
      return FailureKind::device_timeout;
    case ENXIO:
    case ENODEV:
      return FailureKind::device_unavailable;
    case ENOMEDIUM:
      return FailureKind::device_not_ready;
    case EMEDIUMTYPE:
      return FailureKind::media_error;
    case EIO:
      return FailureKind::device_error;
    case ENOMEM:
      return FailureKind::no_memory;
    default:
      return FailureKind::other;
  }
}

// A handle that closes itself.
class Handle {
 public:
  explicit Handle(int fd = -1) : fd_(fd) {}
  ~Handle() {
    if (fd_ >= 0) ::close(fd_);
  }
  Handle(Handle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Handle& operator=(Handle&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// The entry of `folder` that matches `component` without regard to case: the exact spelling
// when it exists, else the first match in byte order (capitals sort before small letters).
// Nothing when no entry matches; a failure when the folder could not be listed for want of a
// handle or of memory.
struct Entry {
  std::optional<std::string> name;
  FailureKind failure = FailureKind::none;
};

Entry find_entry(int folder, const std::string& component) {
  struct stat status {};
  if (fstatat(folder, component.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) return {component};
  const Handle listing(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (listing.get() < 0) {
    if (errno == EMFILE || errno == ENFILE) return {std::nullopt, FailureKind::no_handles};
    return {};  // an unreadable folder: only the exact spelling can be found in it
  }
  // The listing's buffer is the program's own allocation, which a tight memory limit meets
  // with the room the program keeps for that; the C library's listing would take it from
  // malloc, which knows nothing of that room.
  constexpr std::size_t kListing = 32 * 1024;
  const std::unique_ptr<char[]> buffer(new (std::nothrow) char[kListing]);
  if (!buffer) return {std::nullopt, FailureKind::no_memory};
  std::optional<std::string> best;
  ssize_t got;
  while ((got = getdents64(listing.get(), buffer.get(), kListing)) > 0) {
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer.get() + at);
      const std::string_view found(entry->d_name);
      if (same_ignoring_case(found, component) && (!best || found < *best)) {
        best = std::string(found);
      }
      at += entry->d_reclen;
    }
  }
  return {best};
}

// Where a name leads: the folder its last component stands in, held open unless it is the
// working folder, and that component's spelling on disk (the program's own for a file that
// does not exist yet).
struct Place {
  Handle held;
  std::string entry;
  FailureKind failure = FailureKind::none;
  int folder() const { return held.get() >= 0 ? held.get() : AT_FDCWD; }
};

FailureKind walk_failure(int error) {
  // A component that is missing, or is not a folder, is a missing folder on the way.
  if (error == ENOENT || error == ENOTDIR || error == ELOOP) return FailureKind::path_not_found;
  return kind_of(error);
}

Place find_place(FileName name) {
  std::string_view rest;
  const char* start = "/";
  if (name.from_current) {
    rest = name.relative;  // opened from the working folder itself, whatever its name
  } else {
    const std::string_view spelling = name.spelling;
    if (spelling.size() < 2 || spelling[1] != ':' || (spelling[0] != 'C' && spelling[0] != 'c')) {
      return {Handle(), {}, FailureKind::path_not_found};  // the only drive is C:
    }
    rest = spelling.substr(2);
  }
  Place place;
  if (!name.from_current) {
    place.held = Handle(::open(start, O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (place.held.get() < 0) return {Handle(), {}, walk_failure(errno)};
  }
  while (true) {
    const std::size_t end = rest.find_first_of("\\/");
    const std::string component(rest.substr(0, end));
    const bool last = end == std::string_view::npos;
    rest = last ? std::string_view() : rest.substr(end + 1);
    if (last) {
      if (component.empty()) {
        place.entry.assign(1, '.');  // the name ends with a separator: the folder itself
        return place;
      }
      Entry found = find_entry(place.folder(), component);
      if (found.failure != FailureKind::none) return {Handle(), {}, found.failure};
      place.entry = found.name ? *found.name : component;
      return place;
    }
    if (component.empty()) continue;
    Entry found = find_entry(place.folder(), component);
    if (found.failure != FailureKind::none) return {Handle(), {}, found.failure};
    if (!found.name) return {Handle(), {}, FailureKind::path_not_found};
    Handle next(::openat(place.folder(), found.name->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (next.get() < 0) return {Handle(), {}, walk_failure(errno)};
    place.held = std::move(next);
  }
}

// The rule of a shared folder (world-writable and sticky, like /tmp): a symbolic link in it is
// followed only when it belongs to the user or to the folder's owner, so that nobody can plant
// a link there that makes the program write to a file of the user's elsewhere.
struct LinkRule {
  bool refused = false;
  bool shared = false;  // the folder is shared: the entry must not turn into a link meanwhile
};

LinkRule link_rule(const Place& place) {
  struct stat folder {};
  if (fstatat(place.folder(), ".", &folder, 0) != 0) return {};
  const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
  if (!shared) return {};
  struct stat entry {};
  if (fstatat(place.folder(), place.entry.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISLNK(entry.st_mode)) {
    return {false, true};
  }
  const uid_t user = geteuid();
  const bool allowed = entry.st_uid == user || entry.st_uid == folder.st_uid;
  // An allowed link can be changed only by its owner or the folder's: it may be followed.
  return {!allowed, false};
}

OpenResult opened_as(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    const int error = errno;
    ::close(fd);
    return {-1, {}, kind_of(error), {}};
  }
  if (S_ISDIR(status.st_mode)) {  // a folder where a file is wanted
    ::close(fd);
    return {-1, {}, FailureKind::access_refused, {}};
  }
  FileKind kind = FileKind::regular;
  if (S_ISCHR(status.st_mode)) kind = FileKind::char_device;
  if (S_ISFIFO(status.st_mode)) kind = FileKind::fifo;
  const FileId id{static_cast<std::uint64_t>(status.st_dev),
                  static_cast<std::uint64_t>(status.st_ino), true};
  // tcgetsid answers only for the caller's controlling terminal.
  const bool own_terminal = kind == FileKind::char_device && isatty(fd) == 1 && tcgetsid(fd) != -1;
  return {fd, kind, FailureKind::none, id, own_terminal};
}

bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Opens the entry a name leads to, with the shared folder rule applied; -1 and errno on failure
// (EACCES for a link the rule refuses).
int open_entry(FileName name, int flags, mode_t mode, FailureKind& failure) {
  const Place place = find_place(name);
  if (place.failure != FailureKind::none) {
    failure = place.failure;
    return -1;
  }
  const LinkRule rule = link_rule(place);
  if (rule.refused) {
    failure = FailureKind::access_refused;
    return -1;
  }
  if (rule.shared) flags |= O_NOFOLLOW;
  const int fd = ::openat(place.folder(), place.entry.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
  // ELOOP is a refusal only where O_NOFOLLOW met a link that was not there at the check; a
  // link that leads to itself elsewhere is a failure like any other.
  if (fd < 0)
    failure = errno == ELOOP && rule.shared ? FailureKind::access_refused : kind_of(errno);
  return fd;
}

OpenResult open_path(FileName name, int flags) {
  FailureKind failure = FailureKind::none;
  const int fd = open_entry(name, flags, 0, failure);
  if (fd < 0) return {-1, {}, failure, {}};
  return opened_as(fd);
}

speed_t speed_constant(unsigned long speed) {
  static constexpr std::pair<unsigned long, speed_t> kSpeeds[] = {
      {110, B110},     {300, B300},     {600, B600},       {1200, B1200},
      {2400, B2400},   {4800, B4800},   {9600, B9600},     {19200, B19200},
      {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
  };
  for (const auto& [rate, constant] : kSpeeds) {
    if (rate == speed) return constant;
  }
  return B0;
}

extern "C" void on_wake(int /*signal*/) {}

}  // namespace

// Raw bytes at the asked speed when the system knows that rate, the port's own speed otherwise;
// ignoring the modem lines, so that neither the open nor a read waits for a carrier. The port's
// modes go back at the close.
void PosixFileSystem::configure_serial(int handle, unsigned long speed) {
  termios found{};
  if (tcgetattr(handle, &found) != 0) return;
  termios settings = found;
  cfmakeraw(&settings);
  settings.c_cflag |= CLOCAL | CREAD;
  if (const speed_t constant = speed_constant(speed); constant != B0) {
    cfsetispeed(&settings, constant);
    cfsetospeed(&settings, constant);
  }
  if (tcsetattr(handle, TCSANOW, &settings) == 0) keep_modes(handle, found);
}

// A terminal read as the index (a serial line, a pty) delivers its bytes as sent: a line's CR
// LF stays CR LF, nothing is echoed to the sender, no byte is taken for a signal or for flow
// control. The line's speed and framing and its output stay as they are.
void PosixFileSystem::read_as_sent(int handle) {
  termios found{};
  if (tcgetattr(handle, &found) != 0) return;
  termios raw = found;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(handle, TCSANOW, &raw) == 0) keep_modes(handle, found);
}

void PosixFileSystem::keep_modes(int handle, const termios& found) {
  termios set{};
  if (tcgetattr(handle, &set) != 0) return;
  terminals_.push_back({handle, found, set});
}

// Only while the modes in force are still this program's: a program that set its own since
// owns the line.
void PosixFileSystem::put_modes_back(int handle) {
  const auto kept =
      std::find_if(terminals_.begin(), terminals_.end(),
                   [handle](const TerminalModes& each) { return each.handle == handle; });
  if (kept == terminals_.end()) return;
  termios now{};
  if (tcgetattr(handle, &now) == 0 && same_modes(now, kept->set)) {
    while (tcsetattr(handle, TCSANOW, &kept->found) != 0 && errno == EINTR) {
    }
  }
  terminals_.erase(kept);
}

PosixFileSystem::PosixFileSystem() : program_thread_(pthread_self()) {
  // Without SA_RESTART: the signal makes a blocking call return with EINTR. Its default is to
  // be ignored, which would not end a call, hence a handler that does nothing.
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction action {};
    action.sa_handler = on_wake;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(kWakeSignal, &action, nullptr);
  });
}

std::optional<std::string> PosixFileSystem::current_directory(char drive) const {
  if (drive != 'C') return std::nullopt;
  std::string buffer(256, '\0');
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(buffer.find('\0'));
  std::string directory;
  for (std::size_t i = 1; i < buffer.size(); ++i) {  // without the leading "/"
    directory.push_back(buffer[i] == '/' ? '\\' : buffer[i]);
  }
  return directory;
}

OpenResult PosixFileSystem::open_read(FileName name) {
  const OpenResult opened = open_path(name, O_RDONLY);
  // The program's own terminal is the console's, which sets its modes itself.
  if (opened.failure == FailureKind::none && opened.kind == FileKind::char_device &&
      !opened.own_terminal && isatty(opened.handle) == 1) {
    read_as_sent(opened.handle);
  }
  return opened;
}

OpenResult PosixFileSystem::open_write(FileName name) {
  OpenResult opened = open_path(name, O_WRONLY);
  if (opened.failure != FailureKind::none || opened.kind != FileKind::regular) return opened;
  // Held until the close, so that a second run writing the same list fails at its open instead
  // of mixing its lines into this one's. A file system without locks is written without.
  if (flock(opened.handle, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    ::close(opened.handle);
    return {-1, {}, FailureKind::sharing_conflict, {}};
  }
  return opened;
}

FailureKind PosixFileSystem::create(FileName name) {
  FailureKind failure = FailureKind::none;
  const int fd = open_entry(name, O_WRONLY | O_CREAT, 0666, failure);
  if (fd < 0) {
    if (failure == FailureKind::no_space) return FailureKind::directory_full;
    return failure;
  }
  ::close(fd);
  return FailureKind::none;
}

bool PosixFileSystem::would_wait(FileHandle handle) {
  pollfd ready{handle, POLLIN, 0};
  return ::poll(&ready, 1, 0) == 0;
}

void PosixFileSystem::interrupt_wait() {
  pthread_kill(program_thread_, kWakeSignal);
}

OpenResult PosixFileSystem::open_device(Device device, Access access, unsigned long speed) {
  const DeviceSetting setting = device_setting(device);
  const bool command = !setting.command.empty();
  if ((setting.path.empty() && !command) || (command && access == Access::read)) {
    return {-1, {}, FailureKind::device_unavailable, {}};
  }
  const bool serial = device_row(device).kind == DeviceKind::serial;
  int flags = (access == Access::read ? O_RDONLY : O_WRONLY) | O_CLOEXEC | O_NOCTTY;
  if (serial) flags |= O_NONBLOCK;  // do not wait for a carrier at the open
  const int fd = command ? open_for_writing(setting, 0) : ::open(setting.path.c_str(), flags);
  if (fd < 0) {
    const int error = errno;
    return {-1, {}, error == ENOENT ? FailureKind::device_unavailable : kind_of(error), {}};
  }
  const OpenResult opened = opened_as(fd);
  if (opened.failure == FailureKind::none && serial) {
    // The program's own terminal keeps the console's modes.
    if (!opened.own_terminal) configure_serial(fd, speed);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  return opened;
}

TransferResult PosixFileSystem::read(FileHandle handle, std::span<char> buffer) {
  const ssize_t count = ::read(handle, buffer.data(), buffer.size());
  if (count < 0) return {0, kind_of(errno)};
  return {static_cast<std::size_t>(count), FailureKind::none};
}

TransferResult PosixFileSystem::write_within(FileHandle handle, std::span<const char> bytes,
                                             std::chrono::milliseconds patience) {
  // Not blocking for the time of the call, so that a wait can end: the open is this program's
  // own, no other holder sees the flag.
  const int flags = fcntl(handle, F_GETFL);
  if (flags < 0 || fcntl(handle, F_SETFL, flags | O_NONBLOCK) != 0) return {0, kind_of(errno)};
  using Clock = std::chrono::steady_clock;
  std::size_t done = 0;
  FailureKind failure = FailureKind::none;
  auto give_up = Clock::now() + patience;
  while (done < bytes.size()) {
    const ssize_t count = ::write(handle, bytes.data() + done, bytes.size() - done);
    if (count > 0) {
      done += static_cast<std::size_t>(count);
      give_up = Clock::now() + patience;  // it still takes bytes
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      failure = kind_of(errno);
      break;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(give_up - Clock::now());
    if (count == 0 || left.count() <= 0) break;
    pollfd room{handle, POLLOUT, 0};
    ::poll(&room, 1, static_cast<int>(left.count()));
  }
  fcntl(handle, F_SETFL, flags);
  return {done, failure};
}

// Partial writes are carried on; a write that takes nothing ends the attempt.
TransferResult PosixFileSystem::write(FileHandle handle, std::span<const char> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t count = ::write(handle, bytes.data() + done, bytes.size() - done);
    if (count < 0) return {done, kind_of(errno)};
    if (count == 0) break;
    done += static_cast<std::size_t>(count);
  }
  return {done, FailureKind::none};
}

FailureKind PosixFileSystem::truncate(FileHandle handle) {
  const off_t position = lseek(handle, 0, SEEK_CUR);
  if (position < 0 || ftruncate(handle, position) != 0) return kind_of(errno);
  return FailureKind::none;
}

FailureKind PosixFileSystem::close(FileHandle handle) {
  put_modes_back(handle);
  // Linux releases the descriptor even when close is interrupted: there is nothing to retry.
  if (::close(handle) != 0 && errno != EINTR) return kind_of(errno);
  return FailureKind::none;
}

}  // namespace rt::platform
