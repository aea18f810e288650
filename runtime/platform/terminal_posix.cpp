// The console on a Linux terminal.
//
// Escape sequences written here (the terminal view writes the rest):
//   ESC [ 0 m            reset attributes
//   ESC [ ? 7 h          automatic wrap on
//   ESC [ ? 25 h         show the cursor
// Signals: a handler only sets flags, raises the console's event-pending flag and writes one
// byte to a self-pipe that the key reader polls, so a reader asleep in poll wakes at once. Two
// kinds give the terminal back from the handler itself, with async-signal-safe calls only: a
// stop (SIGTSTP), before the process stops, and a crash, before it dies by the signal.
//
// The terminal's modes are shared with every other program on it. They are put back, or raw
// mode set again, only while the modes in force are still the ones this program set; a program
// that changed them since owns them. With the standard output running to another program (a
// pager later in the pipe) the keyboard is that program's: no key is read, no mode set, and
// SIGQUIT, the terminal's quit character, stands for the break key.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "runtime/platform/device_setting.h"
#include "runtime/platform/terminal.h"
#include "runtime/platform/terminfo.h"

namespace rt::platform {
namespace {

// Shared with the signal handlers; lock-free atomics are safe to touch there.
std::atomic<std::atomic<bool>*> g_event_pending{nullptr};
std::atomic<int> g_wake_fd{-1};
std::atomic<bool> g_terminate{false};
std::atomic<bool> g_quit_is_break{false};  // the keyboard is shared: SIGQUIT is the break key
std::atomic<bool> g_break_signal{false};
std::atomic<bool> g_stdout_ending{false};  // end_stdout_waits
std::atomic<unsigned> g_signal_events{0};

// How long the key reader waits at most when it has no wake pipe.
constexpr int kUnwokenWaitMs = 50;

// Once a terminating signal has come, a stream that takes no byte for this long is given up, so
// that neither a full pipe nor a stalled terminal holds the end of the run; and no write then
// takes more than this many bytes at once, which a pipe or a terminal that polls writable takes
// without blocking.
constexpr int kEndingGraceMs = 100;
constexpr int kBreakGraceMs = 50;
constexpr std::size_t kEndingChunk = 256;

// Cursor shown, wrap on, attributes reset: the terminal's output state as it was before the
// screen was taken. The console sends it at the end; handlers send it on a stop or a crash.
constexpr std::string_view kGiveBack = "\x1b[0m\x1b[?7h\x1b[?25h";

// What the handlers need to give the terminal back. The modes are written on the program or the
// key watch's thread only while g_modes_set is false, and read by handlers only while it is set.
std::atomic<int> g_tty{-1};
termios g_found{};  // the modes in force when raw mode was set: they are put back
termios g_ours{};   // the raw modes as the terminal took them
std::atomic<bool> g_modes_set{false};  // g_ours was set and not given back
std::atomic<bool> g_drawn{false};      // bytes went to the terminal since it was last given back
std::atomic<bool> g_gave_back_at_stop{false};

bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// Async-signal-safe.
bool modes_in_force_are(int fd, const termios& modes) {
  termios now{};
  return ::tcgetattr(fd, &now) == 0 && same_modes(now, modes);
}

// Async-signal-safe. TCSANOW: the output flags are never changed, and a drain could wait for
// ever on a terminal that does not read.
bool set_modes(int fd, const termios& modes) {
  while (::tcsetattr(fd, TCSANOW, &modes) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Puts back the modes found, if ours are still in force. True when it did. Async-signal-safe.
bool give_back_modes(int fd) {
  if (fd < 0 || !g_modes_set.exchange(false)) return false;
  return modes_in_force_are(fd, g_ours) && set_modes(fd, g_found);
}

// The whole terminal back, from a handler. True when the modes were ours and went back.
bool give_back_from_handler() {
  const int fd = g_tty.load();
  if (fd < 0) return false;
  const bool modes = give_back_modes(fd);
  if (g_drawn.exchange(false)) {
    [[maybe_unused]] const ssize_t ignored = ::write(fd, kGiveBack.data(), kGiveBack.size());
  }
  return modes;
}

void wake_and_flag() {
  if (std::atomic<bool>* pending = g_event_pending.load()) pending->store(true);
  const int fd = g_wake_fd.load();
  if (fd >= 0) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t ignored = ::write(fd, &byte, 1);
  }
}

// SIGTSTP from outside (the keyboard's Ctrl+Z is an ordinary key in raw mode): the terminal goes
// back whole, the process stops as the default action would, and the continue takes it again.
extern "C" void on_stop(int) {
  const int saved_errno = errno;
  g_gave_back_at_stop.store(give_back_from_handler());
  struct sigaction stop {};
  struct sigaction mine {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  ::sigaction(SIGTSTP, &stop, &mine);
  ::raise(SIGTSTP);  // pending while this handler runs
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  ::pthread_sigmask(SIG_UNBLOCK, &tstp, nullptr);  // the stop happens here
  ::pthread_sigmask(SIG_BLOCK, &tstp, nullptr);
  ::sigaction(SIGTSTP, &mine, nullptr);
  g_signal_events.fetch_or(signal_resumed);
  wake_and_flag();
  errno = saved_errno;
}

constexpr std::array kCrash{SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
std::array<struct sigaction, kCrash.size()> g_crash_previous{};

// A crash: the terminal back, then the signal's earlier disposition (the default: the process
// dies by it) takes it, raised again as the handler returns.
extern "C" void on_crash(int number) {
  give_back_from_handler();
  for (std::size_t i = 0; i < kCrash.size(); ++i) {
    if (kCrash[i] == number) ::sigaction(number, &g_crash_previous[i], nullptr);
  }
  ::raise(number);
}

extern "C" void on_signal(int number) {
  const int saved_errno = errno;
  if (number == SIGWINCH) {
    g_signal_events.fetch_or(signal_resized);
  } else if (number == SIGCONT) {
    g_signal_events.fetch_or(signal_resumed);
  } else if (number == SIGQUIT && g_quit_is_break.load()) {
    g_break_signal.store(true);
  } else {
    g_terminate.store(true);
  }
  wake_and_flag();
  errno = saved_errno;
}

// Signals that end the run (every one whose default is to terminate, bar those that report a
// fault), and those that only disturb it.
constexpr std::array kTerminating{SIGTERM, SIGHUP,  SIGINT,    SIGQUIT, SIGUSR1,
                                  SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};
constexpr std::array kDisturbing{SIGWINCH, SIGCONT};
constexpr std::array kIgnored{SIGPIPE, SIGXFSZ};

// A printer that keeps refusing bytes for this long is "not ready".
constexpr auto kPrinterPatience = std::chrono::seconds(1);

// Writes every byte, retrying short writes and writes a signal broke off. A terminating signal
// ends a write that waits (it breaks it off, and from then on a stream that takes nothing within
// the grace is given up for good).
// `break_ending` (the standard output's): a break ends the run, and the grace is shorter, so
// that a stalled pipe holds the end no longer than the close-down's own give-up.
void write_all(int fd, std::string_view bytes, bool& given_up,
               const std::atomic<bool>* break_ending = nullptr) {
  // The grace runs from the last byte taken; signals that keep coming do not stretch it.
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> give_up_at;
  while (!bytes.empty() && !given_up) {
    const bool by_break = break_ending != nullptr && break_ending->load();
    const bool ending = g_terminate.load() || by_break;
    if (ending) {
      const auto now = Clock::now();
      if (!give_up_at) {
        give_up_at = now + std::chrono::milliseconds(by_break ? kBreakGraceMs : kEndingGraceMs);
      }
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*give_up_at - now);
      pollfd out{fd, POLLOUT, 0};
      const int ready = left.count() > 0 ? ::poll(&out, 1, static_cast<int>(left.count())) : 0;
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0 || (out.revents & POLLOUT) == 0) {
        given_up = true;
        return;
      }
    }
    const std::size_t count = ending ? std::min(bytes.size(), kEndingChunk) : bytes.size();
    const ssize_t written = ::write(fd, bytes.data(), count);
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      give_up_at.reset();
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd out{fd, POLLOUT, 0};
      if (!ending) ::poll(&out, 1, -1);  // a signal ends this wait too
    } else {
      return;  // a closed pipe, a hung-up terminal, a full disk: ignored
    }
  }
}

class PosixTerminal final : public Terminal {
 public:
  PosixTerminal() {
    // A terminal that cannot place the cursor is no terminal for this program: nothing of the
    // screen could be shown on it, and the text goes plain to the standard output instead.
    // Not blocking: another reader of the terminal (a pager at the end of the pipe) may take the
    // key a poll woke the key reader for, and a read that then waited for the next key would
    // hold up the end of the run and take that key from the shell. The handle is ours alone;
    // the writes wait for room by poll.
    if (can_address_cursor(std::getenv("TERM"), TerminfoPlaces::from_environment())) {
      tty_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    }
    g_tty.store(tty_);
    // The standard output runs to another program (`namelst data | less`), which may read the
    // terminal as well: the keys and the modes are left to it.
    struct stat out {};
    shared_ = tty_ >= 0 && ::fstat(STDOUT_FILENO, &out) == 0 &&
              (S_ISFIFO(out.st_mode) || S_ISSOCK(out.st_mode));
    g_quit_is_break.store(shared_);
    // A stream is the console when it is our controlling terminal: tcgetsid succeeds only then.
    stdout_console_ = tty_ >= 0 && ::isatty(STDOUT_FILENO) == 1 && ::tcgetsid(STDOUT_FILENO) != -1;
    stdin_console_ = tty_ >= 0 && ::isatty(STDIN_FILENO) == 1 && ::tcgetsid(STDIN_FILENO) != -1;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
      wake_read_ = fds[0];
      wake_write_ = fds[1];
    }
  }

  ~PosixTerminal() override {
    restore_mode();
    if (watching_) {
      for (std::size_t i = 0; i < kHandled; ++i) ::sigaction(handled(i), &previous_[i], nullptr);
      ::sigaction(SIGTSTP, &previous_stop_, nullptr);
      for (std::size_t i = 0; i < kCrash.size(); ++i) {
        ::sigaction(kCrash[i], &g_crash_previous[i], nullptr);
      }
      g_event_pending.store(nullptr);
      g_wake_fd.store(-1);
    }
    for (const int fd : {tty_, wake_read_, wake_write_, printer_}) {
      if (fd >= 0) ::close(fd);
    }
    g_tty.store(-1);
  }

  PosixTerminal(const PosixTerminal&) = delete;
  PosixTerminal& operator=(const PosixTerminal&) = delete;

  bool has_terminal() const override { return tty_ >= 0; }
  bool stdout_is_console() const override { return stdout_console_; }
  bool stdin_is_console() const override { return stdin_console_; }
  bool keyboard_shared() const override { return shared_; }

  void write_terminal(std::string_view bytes) override {
    if (tty_ < 0) return;
    g_drawn.store(true);
    write_all(tty_, bytes, tty_given_up_);
  }

  void write_stdout(std::string_view bytes) override {
    write_all(STDOUT_FILENO, bytes, stdout_given_up_, &g_stdout_ending);
  }

  void end_stdout_waits() override { g_stdout_ending.store(true); }

  TerminalSize size() override {
    winsize window{};
    if (tty_ >= 0 && ::ioctl(tty_, TIOCGWINSZ, &window) == 0 && window.ws_row > 0 &&
        window.ws_col > 0) {
      return {window.ws_row, window.ws_col};
    }
    return {25, 80};
  }

  std::size_t output_queued() override {
    int queued = 0;
    if (tty_ < 0 || ::ioctl(tty_, TIOCOUTQ, &queued) != 0 || queued < 0) return 0;
    return static_cast<std::size_t>(queued);
  }

  void raw_mode_on() override {
    if (tty_ < 0 || shared_) return;
    if (!saved_valid_) {
      termios found{};
      if (::tcgetattr(tty_, &found) != 0) return;
      saved_valid_ = true;
      set_raw_from(found);
      return;
    }
    // Again, after a continue: raw mode goes back on over the modes this program left at the
    // stop or found at the start (a shell puts those back while it is stopped); any other modes
    // are another program's, which owns the terminal now.
    if (g_modes_set.load() && modes_in_force_are(tty_, g_ours)) return;
    const bool gave_back = g_gave_back_at_stop.exchange(false);
    termios now{};
    if (::tcgetattr(tty_, &now) != 0) return;
    if (!gave_back && !same_modes(now, g_found)) return;
    set_raw_from(now);
  }

  void restore_mode() override {
    if (tty_ < 0) return;
    g_drawn.store(false);  // the caller has sent the rest of the give-back
    give_back_modes(tty_);
  }

  std::size_t read_keys(std::span<std::uint8_t> buffer,
                        std::chrono::milliseconds timeout) override {
    std::array<pollfd, 2> fds{pollfd{wake_read_, POLLIN, 0}, pollfd{tty_, POLLIN, 0}};
    const nfds_t count = tty_readable_ && tty_ >= 0 && !shared_ ? 2 : 1;
    int limit = timeout.count() < 0 ? -1 : static_cast<int>(timeout.count());
    // Without a wake pipe (no handle was free for it) neither stop nor a signal could end an
    // endless wait, and the end of the run would wait for this thread for ever.
    if (wake_read_ < 0 && (limit < 0 || limit > kUnwokenWaitMs)) limit = kUnwokenWaitMs;
    if (::poll(fds.data(), count, limit) <= 0) return 0;  // timed out or a signal
    if (fds[0].revents != 0) {
      std::array<char, 64> drain{};
      while (::read(wake_read_, drain.data(), drain.size()) > 0) {
      }
    }
    if (count == 2 && fds[1].revents != 0) {
      const ssize_t got = ::read(tty_, buffer.data(), buffer.size());
      if (got > 0) return static_cast<std::size_t>(got);
      // End of input or a hang-up: stop listening, or poll would never sleep again.
      if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        tty_readable_ = false;
        keyboard_gone_.store(true);
      }
    }
    return 0;
  }

  bool keyboard_gone() const override { return keyboard_gone_.load(); }

  void wake_reader() override {
    if (wake_write_ < 0) return;
    const char byte = 0;
    [[maybe_unused]] const ssize_t ignored = ::write(wake_write_, &byte, 1);
  }

  bool give_back_keys(std::string_view keys) override {
    if (tty_ < 0 || keys.empty()) return false;
    if (!g_modes_set.load() || !modes_in_force_are(tty_, g_ours)) return false;
    // Asked first with no byte to take, so that the keys typed since are not taken out for
    // nothing: the kernel refuses (EIO where dev.tty.legacy_tiocsti is 0 and the process lacks
    // CAP_SYS_ADMIN, EPERM for a terminal not its own) before it fetches the byte (EFAULT). A
    // plain system call, which no sanitizer reads the missing byte for.
    if (::syscall(SYS_ioctl, tty_, TIOCSTI, nullptr) == 0 || errno != EFAULT) return false;
    std::string all(keys);
    std::array<char, 256> since{};
    for (;;) {
      const ssize_t got = ::read(tty_, since.data(), since.size());
      if (got > 0) {
        all.append(since.data(), static_cast<std::size_t>(got));
      } else if (got < 0 && errno == EINTR) {
        continue;
      } else {
        break;  // nothing more (EAGAIN), or the terminal has gone
      }
    }
    for (const char& byte : all) {
      while (::ioctl(tty_, TIOCSTI, &byte) != 0) {
        if (errno != EINTR) return false;
      }
    }
    return true;
  }

  PrinterStatus print(std::uint8_t byte) override {
    if (printer_ < 0) {
      printer_ = open_for_writing(echo_printer_setting(), O_NONBLOCK);
      if (printer_ < 0) return PrinterStatus::not_ready;  // missing or not there
    }
    const auto give_up = now() + kPrinterPatience;
    for (;;) {
      const ssize_t written = ::write(printer_, &byte, 1);
      if (written == 1) return PrinterStatus::ok;
      if (written < 0 && errno == EINTR) continue;
      if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EBUSY)) {
        if (now() >= give_up) return PrinterStatus::not_ready;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      const int error = written < 0 ? errno : EIO;
      // The next echo tries the device afresh.
      ::close(printer_);
      printer_ = -1;
      switch (error) {
        case ENOSPC:  // the line printer driver's "out of paper"
          return PrinterStatus::out_of_paper;
        case EIO:  // off line or a printer error
          return PrinterStatus::write_fault;
        case ENODEV:
        case ENXIO:
        case ETIMEDOUT:
          return PrinterStatus::not_ready;
        default:
          return PrinterStatus::failed;
      }
    }
  }

  // A printer that is a command takes its end of input: one job for each time the echo was on.
  void end_print() override {
    if (printer_ >= 0) ::close(printer_);
    printer_ = -1;
  }

  std::chrono::steady_clock::time_point now() const override {
    return std::chrono::steady_clock::now();
  }

  void watch_signals(std::atomic<bool>& event_pending) override {
    if (watching_) return;
    watching_ = true;
    g_event_pending.store(&event_pending);
    g_wake_fd.store(wake_write_);
    for (std::size_t i = 0; i < kHandled; ++i) {
      const int number = handled(i);
      struct sigaction action {};
      sigemptyset(&action.sa_mask);
      if (i >= kTerminating.size() + kDisturbing.size()) {
        action.sa_handler = SIG_IGN;
      } else {
        action.sa_handler = on_signal;
        // No restart: a blocking read returns, so that the run can end after a terminating
        // signal and the screen is drawn anew after a resize or a continue while it waits.
        action.sa_flags = 0;
      }
      ::sigaction(number, nullptr, &previous_[i]);
      // A signal the process was started with ignored (nohup, a background job) stays ignored.
      if (i < kTerminating.size() && previous_[i].sa_handler == SIG_IGN) continue;
      ::sigaction(number, &action, nullptr);
    }
    struct sigaction stop {};
    sigemptyset(&stop.sa_mask);
    stop.sa_handler = on_stop;
    ::sigaction(SIGTSTP, nullptr, &previous_stop_);
    // Started with stops ignored: they stay ignored.
    if (previous_stop_.sa_handler != SIG_IGN) ::sigaction(SIGTSTP, &stop, nullptr);
    struct sigaction crash {};
    sigemptyset(&crash.sa_mask);
    crash.sa_handler = on_crash;
    for (std::size_t i = 0; i < kCrash.size(); ++i) {
      ::sigaction(kCrash[i], &crash, &g_crash_previous[i]);
    }
  }

  void forget_event_flag() override { g_event_pending.store(nullptr); }

  bool terminate_requested() const override { return g_terminate.load(); }
  bool take_break_signal() override { return g_break_signal.exchange(false); }
  unsigned take_signal_events() override { return g_signal_events.exchange(0); }

 private:
  static constexpr std::size_t kHandled =
      kTerminating.size() + kDisturbing.size() + kIgnored.size();
  // Raw mode from the modes in force now, which are put back at the end.
  void set_raw_from(const termios& found) {
    g_modes_set.store(false);
    g_found = found;
    termios raw = found;
    raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT   // a break condition sends no SIGINT
                                          | ICRNL  // Enter stays 13, as the program knows it
                                          | INPCK | ISTRIP  // all eight bits, unchecked
                                          | IXON | IXOFF);  // Ctrl+S and Ctrl+Q are keys
    raw.c_cflag |= CS8;
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO      // keys are not shown as typed
                                          | ICANON  // bytes as they come, not lines
                                          | IEXTEN  // no Ctrl+V literal-next
                                          | ISIG);  // Ctrl+C, Ctrl+\, Ctrl+Z are keys
    // Output processing stays on: the view places everything itself, and any stray line
    // (a diagnostic on stderr) still starts at its left edge.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (!set_modes(tty_, raw)) return;
    // The terminal may not take every flag as given: ours are the ones it holds now.
    termios taken{};
    g_ours = ::tcgetattr(tty_, &taken) == 0 ? taken : raw;
    g_modes_set.store(true);
  }

  static int handled(std::size_t i) {
    if (i < kTerminating.size()) return kTerminating[i];
    i -= kTerminating.size();
    if (i < kDisturbing.size()) return kDisturbing[i];
    return kIgnored[i - kDisturbing.size()];
  }

  int tty_ = -1;
  bool tty_readable_ = true;  // only the key reader's thread changes it
  std::atomic<bool> keyboard_gone_{false};
  bool shared_ = false;  // another program of the pipeline may read the terminal
  bool stdout_console_ = false;
  bool stdin_console_ = false;
  int wake_read_ = -1;
  int wake_write_ = -1;
  int printer_ = -1;
  bool tty_given_up_ = false;  // only the program thread writes
  bool stdout_given_up_ = false;
  bool saved_valid_ = false;  // raw mode was set once: g_found holds the modes found
  bool watching_ = false;
  std::array<struct sigaction, kHandled> previous_{};
  struct sigaction previous_stop_ {};
};

}  // namespace

std::unique_ptr<Terminal> make_posix_terminal() {
  return std::make_unique<PosixTerminal>();
}

void open_missing_standard_streams() {
  for (int stream = 0; stream <= 2; ++stream) {
    if (::fcntl(stream, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is taken, which is this one: the ones below are open by now.
    const int opened = ::open("/dev/null", stream == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != stream) ::close(opened);
  }
}

}  // namespace rt::platform
