/*
 * Turns a device name and the user's environment into a path or a shell command, and opens either
 * one as a descriptor for writing. device_setting and echo_printer_setting choose the setting;
 * open_for_writing then opens its path or hands its command to start_command, which feeds the
 * child through a pipe. The children's ids stay in g_started until a later start_command reaps
 * them.
 */
#include "runtime/platform/device_setting.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace rt::platform {
namespace {

// Commands started and not yet seen to end; reaped as new ones start, so that a run that
// toggles the echo many times leaves no heap of finished children behind.
std::vector<pid_t> g_started;

void reap_finished() {
  // waitpid gives 0 while the child still runs, which keeps it listed. Its id (it has ended) or -1
  // (no such child to wait for) takes it off the list.
  std::erase_if(g_started, [](pid_t child) { return waitpid(child, nullptr, WNOHANG) != 0; });
}

DeviceSetting setting_of(const char* variable, const char* default_path, bool commands) {
  const char* value = std::getenv(variable);
  if (value == nullptr || *value == '\0') return {default_path, {}};
  if (commands && value[0] == '|') return {{}, value + 1};
  return {value, {}};
}

}  // namespace

DeviceSetting device_setting(Device device) {
  if (device == Device::none) return {};
  const DeviceRow& row = device_row(device);
  // A std::string cannot be built from a null pointer, so a row without a path, such as KYBD's,
  // gives "".
  if (row.variable == nullptr) return {row.linux_path != nullptr ? row.linux_path : "", {}};
  return setting_of(row.variable, row.linux_path, row.kind == DeviceKind::printer);
}

DeviceSetting echo_printer_setting() {
  const DeviceRow& lpt1 = device_row(Device::lpt1);
  const char* own = std::getenv("NAMELST_PRN");
  if (own != nullptr && *own != '\0') return setting_of("NAMELST_PRN", lpt1.linux_path, true);
  return device_setting(Device::lpt1);
}

int start_command(const std::string& command) {
  reap_finished();
  int ends[2];
  // Close-on-exec keeps the writing end out of the child: holding it, the command would never see
  // its own input end. The copy that dup2 makes on standard input stays open across the exec.
  if (pipe2(ends, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  sigset_t none;
  sigset_t defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // Ignored signals stay ignored across an exec, so they have to be reset by name here.
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  const char* shell = "/bin/sh";
  char* const arguments[] = {const_cast<char*>("sh"), const_cast<char*>("-c"),
                             const_cast<char*>(command.c_str()), nullptr};
  pid_t child = -1;
  const int failed = posix_spawn(&child, shell, &actions, &attributes, arguments, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(ends[0]);
  if (failed != 0) {
    ::close(ends[1]);
    // posix_spawn returns its error instead of setting errno; it is stored after the closes, which
    // could overwrite errno.
    errno = failed;
    return -1;
  }
  g_started.push_back(child);
  return ends[1];
}

int open_for_writing(const DeviceSetting& setting, int flags) {
  if (setting.command.empty()) {
    return ::open(setting.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | flags);
  }
  const int fd = start_command(setting.command);
  // The pipe's two ends have separate status flags, so the command's standard input still blocks.
  if (fd >= 0 && (flags & O_NONBLOCK) != 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

}  // namespace rt::platform
