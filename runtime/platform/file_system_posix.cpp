#include "runtime/platform/file_system_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <utility>

namespace rt {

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
    default:
      return FailureKind::other;
  }
}

bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

bool entry_exists(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;
}

struct DirCloser {
  void operator()(DIR* dir) const noexcept { closedir(dir); }
};

// The entry of `directory` that matches `component` without regard to case: the exact spelling
// when it exists, else the first match in byte order (capitals sort before small letters).
std::optional<std::string> find_entry(const std::string& directory, std::string_view component) {
  const std::string exact = directory + std::string(component);
  if (entry_exists(exact)) return std::string(component);
  const std::unique_ptr<DIR, DirCloser> dir(opendir(directory.c_str()));
  if (!dir) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view found(entry->d_name);
    if (same_letters(found, component) && (!best || found < *best)) best = std::string(found);
  }
  return best;
}

OpenResult opened_as(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    const int error = errno;
    ::close(fd);
    return {-1, {}, kind_of(error)};
  }
  if (S_ISDIR(status.st_mode)) {  // a folder where a file is wanted
    ::close(fd);
    return {-1, {}, FailureKind::access_refused};
  }
  FileKind kind = FileKind::regular;
  if (S_ISCHR(status.st_mode)) kind = FileKind::char_device;
  if (S_ISFIFO(status.st_mode)) kind = FileKind::fifo;
  return {fd, kind, FailureKind::none};
}

OpenResult open_path(FileName name, int flags) {
  const HostPath host = host_path(name.spelling);
  if (host.failure != FailureKind::none) return {-1, {}, host.failure};
  const int fd = ::open(host.path.c_str(), flags | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return {-1, {}, kind_of(errno)};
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

// Raw bytes at the asked speed when the system knows that rate, the port's own speed otherwise;
// ignoring the modem lines, so that neither the open nor a read waits for a carrier.
void configure_serial(int fd, unsigned long speed) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) return;
  cfmakeraw(&settings);
  settings.c_cflag |= CLOCAL | CREAD;
  if (const speed_t constant = speed_constant(speed); constant != B0) {
    cfsetispeed(&settings, constant);
    cfsetospeed(&settings, constant);
  }
  tcsetattr(fd, TCSANOW, &settings);
}

const char* device_path(Device device) {
  switch (device) {
    case Device::com1:
      return "/dev/ttyS0";
    case Device::com2:
      return "/dev/ttyS1";
    case Device::lpt1:
      return "/dev/lp0";
    case Device::lpt2:
      return "/dev/lp1";
    case Device::lpt3:
      return "/dev/lp2";
    default:
      return nullptr;
  }
}

}  // namespace

HostPath host_path(std::string_view spelling) {
  if (spelling.size() < 2 || spelling[1] != ':' || (spelling[0] != 'C' && spelling[0] != 'c')) {
    return {{}, FailureKind::path_not_found};  // the only drive is C:
  }
  std::string path = "/";
  std::string_view rest = spelling.substr(2);
  while (!rest.empty()) {
    const std::size_t end = rest.find_first_of("\\/");
    const std::string_view component = rest.substr(0, end);
    const bool last = end == std::string_view::npos;
    rest = last ? std::string_view() : rest.substr(end + 1);
    if (component.empty()) continue;
    const std::optional<std::string> found = find_entry(path, component);
    if (!found && !last) return {{}, FailureKind::path_not_found};
    path += found ? *found : std::string(component);
    if (!last) path += '/';
  }
  return {std::move(path), FailureKind::none};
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
  return open_path(name, O_RDONLY);
}

OpenResult PosixFileSystem::open_write(FileName name) {
  return open_path(name, O_WRONLY);
}

FailureKind PosixFileSystem::create(FileName name) {
  const HostPath host = host_path(name.spelling);
  if (host.failure != FailureKind::none) return host.failure;
  const int fd = ::open(host.path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOSPC || error == EDQUOT) return FailureKind::directory_full;
    return kind_of(error);
  }
  ::close(fd);
  return FailureKind::none;
}

OpenResult PosixFileSystem::open_device(Device device, Access access, unsigned long speed) {
  const char* path = device_path(device);
  if (path == nullptr) return {-1, {}, FailureKind::device_unavailable};
  const bool serial = device == Device::com1 || device == Device::com2;
  int flags = (access == Access::read ? O_RDONLY : O_WRONLY) | O_CLOEXEC | O_NOCTTY;
  if (serial) flags |= O_NONBLOCK;  // do not wait for a carrier at the open
  const int fd = ::open(path, flags);
  if (fd < 0) {
    const int error = errno;
    return {-1, {}, error == ENOENT ? FailureKind::device_unavailable : kind_of(error)};
  }
  if (serial) {
    configure_serial(fd, speed);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  return opened_as(fd);
}

TransferResult PosixFileSystem::read(FileHandle handle, std::span<char> buffer) {
  const ssize_t count = ::read(handle, buffer.data(), buffer.size());
  if (count < 0) return {0, kind_of(errno)};
  return {static_cast<std::size_t>(count), FailureKind::none};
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
  // Linux releases the descriptor even when close is interrupted: there is nothing to retry.
  if (::close(handle) != 0 && errno != EINTR) return kind_of(errno);
  return FailureKind::none;
}

}  // namespace rt
