// The console on a Linux terminal.
//
// Escape sequences written here (the terminal view writes the rest):
//   ESC [ 6 n            ask for the cursor position; the answer ESC [ row ; column R arrives
//                        among the key bytes and the key watch picks it out
// Signals: a handler only sets flags, raises the console's event-pending flag and writes one
// byte to a self-pipe that the key reader polls, so a reader asleep in poll wakes at once.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <thread>

#include "runtime/platform/terminal.h"

namespace rt::platform {
namespace {

// Shared with the signal handlers; lock-free atomics are safe to touch there.
std::atomic<std::atomic<bool>*> g_event_pending{nullptr};
std::atomic<int> g_wake_fd{-1};
std::atomic<bool> g_terminate{false};
std::atomic<unsigned> g_signal_events{0};

// How long the key reader waits at most when it has no wake pipe.
constexpr int kUnwokenWaitMs = 50;

extern "C" void on_signal(int number) {
  const int saved_errno = errno;
  if (number == SIGWINCH) {
    g_signal_events.fetch_or(signal_resized);
  } else if (number == SIGCONT) {
    g_signal_events.fetch_or(signal_resumed);
  } else {
    g_terminate.store(true);
  }
  if (std::atomic<bool>* pending = g_event_pending.load()) pending->store(true);
  const int fd = g_wake_fd.load();
  if (fd >= 0) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t ignored = ::write(fd, &byte, 1);
  }
  errno = saved_errno;
}

// Signals that end the run, and those that only disturb it.
constexpr std::array kTerminating{SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr std::array kDisturbing{SIGWINCH, SIGCONT};
constexpr std::array kIgnored{SIGPIPE, SIGXFSZ};

constexpr const char* kPrinterDevice = "/dev/lp0";
// A printer that keeps refusing bytes for this long is "not ready".
constexpr auto kPrinterPatience = std::chrono::seconds(1);

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd out{fd, POLLOUT, 0};
      ::poll(&out, 1, -1);
    } else {
      return;  // a closed pipe, a hung-up terminal, a full disk: ignored
    }
  }
}

class PosixTerminal final : public Terminal {
 public:
  PosixTerminal() {
    tty_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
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
      g_event_pending.store(nullptr);
      g_wake_fd.store(-1);
    }
    for (const int fd : {tty_, wake_read_, wake_write_, printer_}) {
      if (fd >= 0) ::close(fd);
    }
  }

  PosixTerminal(const PosixTerminal&) = delete;
  PosixTerminal& operator=(const PosixTerminal&) = delete;

  bool has_terminal() const override { return tty_ >= 0; }
  bool stdout_is_console() const override { return stdout_console_; }
  bool stdin_is_console() const override { return stdin_console_; }

  void write_terminal(std::string_view bytes) override {
    if (tty_ >= 0) write_all(tty_, bytes);
  }

  void write_stdout(std::string_view bytes) override { write_all(STDOUT_FILENO, bytes); }

  WindowSize size() override {
    winsize window{};
    if (tty_ >= 0 && ::ioctl(tty_, TIOCGWINSZ, &window) == 0 && window.ws_row > 0 &&
        window.ws_col > 0) {
      return {window.ws_row, window.ws_col};
    }
    return {25, 80};
  }

  void raw_mode_on() override {
    if (tty_ < 0) return;
    if (!saved_valid_) {
      if (::tcgetattr(tty_, &saved_) != 0) return;
      saved_valid_ = true;
    }
    termios raw = saved_;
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
    while (::tcsetattr(tty_, TCSANOW, &raw) != 0) {
      if (errno != EINTR) return;
    }
    raw_.store(true);
  }

  void restore_mode() override {
    if (tty_ < 0 || !raw_.exchange(false)) return;
    while (::tcsetattr(tty_, TCSADRAIN, &saved_) != 0) {
      if (errno != EINTR) return;
    }
  }

  std::size_t read_keys(std::span<std::uint8_t> buffer,
                        std::chrono::milliseconds timeout) override {
    std::array<pollfd, 2> fds{pollfd{wake_read_, POLLIN, 0}, pollfd{tty_, POLLIN, 0}};
    const nfds_t count = tty_readable_ && tty_ >= 0 ? 2 : 1;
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

  PrinterStatus print(std::uint8_t byte) override {
    if (printer_ < 0) {
      printer_ = ::open(kPrinterDevice, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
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
  }

  bool terminate_requested() const override { return g_terminate.load(); }
  unsigned take_signal_events() override { return g_signal_events.exchange(0); }

 private:
  static constexpr std::size_t kHandled =
      kTerminating.size() + kDisturbing.size() + kIgnored.size();
  static int handled(std::size_t i) {
    if (i < kTerminating.size()) return kTerminating[i];
    i -= kTerminating.size();
    if (i < kDisturbing.size()) return kDisturbing[i];
    return kIgnored[i - kDisturbing.size()];
  }

  int tty_ = -1;
  bool tty_readable_ = true;  // only the key reader's thread changes it
  std::atomic<bool> keyboard_gone_{false};
  bool stdout_console_ = false;
  bool stdin_console_ = false;
  int wake_read_ = -1;
  int wake_write_ = -1;
  int printer_ = -1;
  // Written once, on the program thread, before the key reader starts.
  termios saved_{};
  bool saved_valid_ = false;
  std::atomic<bool> raw_{false};
  bool watching_ = false;
  std::array<struct sigaction, kHandled> previous_{};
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
