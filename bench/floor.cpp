// The floor: the least work any faithful conversion of an index must do, as a plain program with
// no screen model, no statement checks, no string space and no error reports. It writes the same
// list file and, on a redirected standard output, the same bytes as namelst, so that the benchmark
// can say how far namelst stands from the work itself.
//
// usage: floor BASE    (reads BASE.idx, writes name.lst in the current folder)
//
// It handles what the benchmark index holds: lines ended by CR, an LF right after the CR consumed.
// On a terminal it keeps the counters as numbers and shows them about every 10 ms, as a live
// screen must; on a redirected standard output it writes both counters' texts for every line.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "floor: %s\n", what);
  std::exit(1);
}

// Bytes gathered into blocks of a fixed size and written whenever a block is full.
class BlockWriter {
 public:
  BlockWriter(int fd, size_t size) : fd_(fd), size_(size), block_(new char[size]) {}
  ~BlockWriter() { flush(); }

  void put(char byte) {
    block_[fill_++] = byte;
    if (fill_ == size_) flush();
  }
  void put(std::string_view text) {
    if (size_ - fill_ > text.size()) {
      std::memcpy(block_.get() + fill_, text.data(), text.size());
      fill_ += text.size();
    } else {
      for (char byte : text) put(byte);
    }
  }
  // The text with each byte changed by `map`; a text that leaves room in the block goes in one
  // pass, without a check per byte.
  template <class Map>
  void put(std::string_view text, Map map) {
    if (size_ - fill_ > text.size()) {
      char* out = block_.get() + fill_;
      for (char byte : text) *out++ = map(byte);
      fill_ += text.size();
    } else {
      for (char byte : text) put(map(byte));
    }
  }
  void flush() {
    if (fill_ != 0 && write(fd_, block_.get(), fill_) != static_cast<ssize_t>(fill_)) fail("write");
    fill_ = 0;
  }

 private:
  int fd_;
  size_t size_;
  size_t fill_ = 0;
  std::unique_ptr<char[]> block_;
};

// The text of a counter as the program prints it: a blank, the number, a blank. Counters hold
// whole numbers from 1 to 16,777,216; from 10,000,000 on they are rounded half up to seven digits
// and written in exponent form.
std::string_view counter_text(float value, char (&out)[16]) {
  auto whole = static_cast<unsigned>(value);
  char digits[8] = {};
  size_t n = 0;
  if (whole >= 10'000'000) whole = (whole + 5) / 10;  // seven digits, e is 1
  for (unsigned rest = whole; rest != 0; rest /= 10)
    digits[n++] = static_cast<char>('0' + rest % 10);
  size_t size = 0;
  out[size++] = ' ';
  if (value < 10'000'000.0f) {
    while (n != 0) out[size++] = digits[--n];
  } else {
    size_t last = 0;  // trailing zeros are dropped
    while (digits[last] == '0') ++last;
    out[size++] = digits[--n];
    if (n > last) out[size++] = '.';
    while (n > last) out[size++] = digits[--n];
    for (char c : std::string_view("E+07")) out[size++] = c;
  }
  out[size++] = ' ';
  return {out, size};
}

// A counter with its text kept up to date by adding 1 to the decimal digits: the redirected
// stream needs one text per line, and this is the least work for it.
class Counter {
 public:
  float value() const { return value_; }
  std::string_view text() const { return {text_, size_}; }

  void add_one() { value_ += 1.0f; }  // binary32 like the program's: stays at 16,777,216

  void add_one_with_text() {
    add_one();
    if (value_ >= 10'000'000.0f) {
      size_ = counter_text(value_, text_).size();
      return;
    }
    size_t digit = digits_;
    while (digit != 0 && text_[digit] == '9') text_[digit--] = '0';
    if (digit == 0) {  // one digit more: 1 followed by zeros
      text_[++digits_] = '0';
      text_[1] = '1';
    } else {
      ++text_[digit];
    }
    text_[digits_ + 1] = ' ';
    size_ = digits_ + 2;
  }

 private:
  float value_ = 0.0f;
  char text_[16] = {' '};  // the blank, digits 1 to digits_, the blank
  size_t digits_ = 0;
  size_t size_ = 0;
};

constexpr std::string_view kReadLabel = "Reading line:  ";
constexpr std::string_view kWrittenLabel = "Written to Name.Lst:";
constexpr std::string_view kBanner[] = {"...all done...", "",
                                        "NAMELST, written by the namelst developers.",
                                        "If you paid for this program...you paid too much!  Demand "
                                        "your money back!",
                                        ""};

int open_list() {
  int fd = open("name.lst", O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) fail("cannot open name.lst");
  return fd;
}

class Conversion {
 public:
  explicit Conversion(bool live) : live_(live) {}

  void start() {
    if (live_) {
      screen_.put("\x1b[?25l\x1b[H\x1b[2J");  // hide the cursor, clear the screen
      goto_cell(5, 5);
      screen_.put(kReadLabel);
      goto_cell(7, 5);
      screen_.put(kWrittenLabel);
      screen_.flush();
      clock_gettime(CLOCK_MONOTONIC, &shown_);
    } else {
      stream_line(kReadLabel);
      stream_line(kWrittenLabel);
    }
  }

  void line(const char* begin, const char* end) {
    if (live_) {
      read_.add_one();
    } else {
      read_.add_one_with_text();
      stream_line(read_.text());
    }
    last_was_data_ = false;
    while (begin != end && *begin == ' ') ++begin;
    while (end != begin && end[-1] == ' ') --end;
    if (begin == end) return;                                            // a blank line
    if (end - begin >= 2 && begin[0] == ';' && begin[1] == ';') return;  // a comment line
    auto* comma =
        static_cast<const char*>(std::memchr(begin, ',', static_cast<size_t>(end - begin)));
    if (comma == nullptr) fail("a data line without a comma");
    last_was_data_ = true;
    if (live_) {
      written_.add_one();
    } else {
      written_.add_one_with_text();
      stream_line(written_.text());
    }
    // Only the name field is ever seen, so only it is lower-cased.
    list_.put({begin, comma}, [](char byte) {
      return static_cast<unsigned char>(byte - 'A') < 26 ? static_cast<char>(byte + 32) : byte;
    });
    if (comma - begin < 8) list_.put('~');
    list_.put("\r\n");
  }

  // Called after each block read: on a terminal, the counters are shown every 10 ms or so.
  void tick() {
    if (!live_) return;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if ((now.tv_sec - shown_.tv_sec) * 1'000'000'000 + (now.tv_nsec - shown_.tv_nsec) < 10'000'000)
      return;
    show_counters();
    screen_.flush();
    shown_ = now;
  }

  void finish() {
    list_.flush();
    if (live_) {
      show_counters();
      // The banner starts below the last print: the written counter's row, or the read counter's
      // when the last line was a blank or a comment.
      int row = read_.value() == 0.0f || last_was_data_ ? 8 : 6;
      for (std::string_view text : kBanner) {
        if (!text.empty()) {
          goto_cell(row, 1);
          screen_.put(text);
        }
        ++row;
      }
      goto_cell(row, 1);
      screen_.put("\x1b[?25h");  // show the cursor
      screen_.flush();
    } else {
      for (std::string_view text : kBanner) stream_line(text);
      stream_.flush();
    }
  }

 private:
  void stream_line(std::string_view text) {
    stream_.put(text);
    stream_.put("\r\n");
  }
  void goto_cell(int row, int column) {
    char text[16];
    screen_.put(
        {text, static_cast<size_t>(std::snprintf(text, sizeof text, "\x1b[%d;%dH", row, column))});
  }
  void show_counters() {
    char text[16];
    if (read_.value() != 0.0f) {
      goto_cell(5, 32);
      screen_.put(counter_text(read_.value(), text));
    }
    if (written_.value() != 0.0f) {
      goto_cell(7, 32);
      screen_.put(counter_text(written_.value(), text));
    }
  }

  bool live_;
  Counter read_;
  Counter written_;
  bool last_was_data_ = false;
  timespec shown_{};
  BlockWriter list_{open_list(), 512};  // the block size of the program's files
  BlockWriter stream_{STDOUT_FILENO, 65536};
  BlockWriter screen_{STDOUT_FILENO, 4096};
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) fail("usage: floor BASE");
  int index = open((std::string(argv[1]) + ".idx").c_str(), O_RDONLY);
  if (index < 0) fail("cannot open the index");
  Conversion conversion(isatty(STDOUT_FILENO) != 0);
  conversion.start();

  static char block[65536];
  std::string partial;   // a line that runs on into the next block
  bool skip_lf = false;  // the block before ended in a CR
  for (;;) {
    ssize_t got = read(index, block, sizeof block);
    if (got < 0) fail("read");
    if (got == 0) break;
    const char* p = block;
    const char* end = block + got;
    if (skip_lf && *p == '\n') ++p;
    skip_lf = false;
    while (p != end) {
      auto* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(end - p)));
      if (cr == nullptr) {
        partial.append(p, end);
        break;
      }
      if (partial.empty()) {
        conversion.line(p, cr);
      } else {
        partial.append(p, cr);
        conversion.line(partial.data(), partial.data() + partial.size());
        partial.clear();
      }
      p = cr + 1;
      if (p == end) {
        skip_lf = true;
      } else if (*p == '\n') {
        ++p;
      }
    }
    conversion.tick();
  }
  if (!partial.empty()) conversion.line(partial.data(), partial.data() + partial.size());
  conversion.finish();
  return 0;
}
