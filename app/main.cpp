// namelst: turns an index file into a plain list of names.
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <optional>
#include <span>
#include <string_view>

#include "app/help.h"
#include "app/program.h"
#include "runtime/console/run.h"
#include "runtime/platform/file_system_posix.h"
#include "runtime/platform/stack_room.h"
#include "runtime/platform/terminal.h"
#include "runtime/services/services.h"

namespace {

// Memory set aside at start and given back at the first allocation that fails, so that the
// bad_alloc thrown then can itself be allocated: with the address space that tight, the C++
// runtime's own emergency room for exceptions may never have been set aside.
void* g_reserve = nullptr;
constexpr std::size_t kReserveSize = 64 * 1024;

// The stack a run needs below main: the deepest run measured here (an error report, the key
// prompt, a break, a signal) takes under 7 KiB, a signal frame 3.3 KiB more, and two signals may
// nest; the rest is room for another C library. A stack limit that leaves less is too little
// memory to start with.
constexpr std::size_t kStackNeed = 16 * 1024;

void release_reserve() {
  std::free(g_reserve);
  g_reserve = nullptr;
  std::set_new_handler(nullptr);  // the next failure throws
}

void write_out_of_memory() {
  // Written without allocating anything.
  char line_end[] = "\r\n";
  iovec parts[] = {{line_end, 2},
                   {const_cast<char*>(rt::kOutOfMemory.data()), rt::kOutOfMemory.size()},
                   {line_end, 2}};
  [[maybe_unused]] const ssize_t ignored = ::writev(STDOUT_FILENO, parts, 3);
}

// Writes all of `text` to the standard output, or as much as a reader takes: a reader gone away
// (`namelst --help | true`) must not end the process by SIGPIPE, whose status is not 0.
void write_plain(std::string_view text) {
  std::signal(SIGPIPE, SIG_IGN);
  while (!text.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The arguments after the program's name; a program started with no name at all has none.
  const std::span<const char* const> arguments =
      argc > 1 ? std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1))
               : std::span<const char* const>();
  // Answered before the terminal is touched: the screen stays the shell's.
  if (const auto text = app::help_or_version(arguments)) {
    write_plain(*text);
    return 0;
  }
  rt::platform::open_missing_standard_streams();
  if (const std::optional<std::size_t> room = rt::platform::main_stack_room();
      room && *room < kStackNeed) {
    write_out_of_memory();
    return 0;
  }
  g_reserve = std::malloc(kReserveSize);
  if (g_reserve == nullptr) {
    write_out_of_memory();
    return 0;
  }
  std::set_new_handler(release_reserve);
  try {
    auto terminal = rt::platform::make_posix_terminal();
    rt::platform::PosixFileSystem file_system;
    return rt::make_services_and_start(*terminal, file_system, rt::tail_from_arguments(arguments),
                                       app::program_entry);
  } catch (const std::bad_alloc&) {
    // Too little memory for the services themselves: the start-up failure. The terminal went
    // back as its owner was destroyed on the way here.
    write_out_of_memory();
    return 0;
  }
}
