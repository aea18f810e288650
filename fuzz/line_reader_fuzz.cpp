// The line reader on arbitrary bytes, checked against a small model of the line rules written
// apart from it; then the lines read are written back out on a disk that may fill up, which must
// leave exactly the bytes the disk took, and no handle open.
//
// Input: a flags byte (file kind, whether at_end comes before every read, whether the variable
// is reused, the most bytes one read delivers), a repeat byte (the payload is repeated, so that
// lines longer than the longest one accepted are reached), a disk space byte, then the payload.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "runtime/base/run_error.h"
#include "runtime/platform/fake_file_system.h"
#include "runtime/strings/string_space.h"
#include "runtime/strings/strings.h"
#include "runtime/testing/file_hooks.h"
#include "runtime/testing/run_ending.h"
#include "runtime/textfile/textfile.h"

namespace {

constexpr std::size_t kLongest = 32766;
constexpr std::size_t kMostBytes = 80 * 1024;  // room for two lines that are too long

struct Lines {
  std::vector<std::string> lines;
  bool last_too_long = false;  // the last line is longer than a line may be
};

// The line rules, byte by byte: CR ends a line and takes one LF after it along; an LF is data
// and so are the LFs after it and the one byte after them (unless 0); bytes 0 are dropped;
// byte 26 ends the data, except on a character device.
Lines model_lines(std::string_view data, bool byte_26_is_data) {
  if (!byte_26_is_data) data = data.substr(0, data.find('\x1a'));
  Lines model;
  const std::size_t n = data.size();
  std::size_t i = 0;
  while (i < n) {
    std::string line;
    char byte = data[i++];
    for (;;) {
      if (byte == '\r') {
        if (i < n && data[i] == '\n') ++i;
        break;
      }
      if (byte == '\n') {
        line += '\n';
        while (i < n && data[i] == '\n') line += data[i++];
        if (i == n) break;
        const char after = data[i++];
        if (after != '\0') line += after;
      } else if (byte != '\0') {
        line += byte;
      }
      if (i == n) break;
      byte = data[i++];
    }
    const bool too_long = line.size() > kLongest;
    model.lines.push_back(std::move(line));
    if (too_long) {
      model.last_too_long = true;
      break;
    }
  }
  return model;
}

constexpr std::size_t kReadLimits[16] = {0,   1,   2,   3,    5,    7,     64,    255,
                                         511, 512, 513, 1000, 4096, 65535, 65536, 65537};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const std::uint8_t flags = input.byte();
  const std::uint8_t repeat_byte = input.byte();
  const std::uint8_t space_byte = input.byte();
  const std::string_view payload = input.rest();

  static constexpr rt::platform::FileKind kKinds[4] = {
      rt::platform::FileKind::regular, rt::platform::FileKind::fifo,
      rt::platform::FileKind::char_device, rt::platform::FileKind::regular};
  const rt::platform::FileKind kind = kKinds[flags & 3];
  const bool scan_like = (flags & 4) != 0;
  const std::size_t read_limit = kReadLimits[(flags >> 3) & 15];
  const bool reuse_variable = (flags & 0x80) != 0;
  const std::size_t repeat = repeat_byte < 128 ? 1 : (repeat_byte - 127u) * 8u;
  const std::optional<std::size_t> space =
      space_byte == 0 ? std::nullopt : std::optional<std::size_t>((space_byte - 1u) * 61u);

  std::string contents;
  for (std::size_t k = 0; k < repeat && contents.size() + payload.size() <= kMostBytes; ++k) {
    contents += payload;
  }
  const Lines expected = model_lines(contents, kind == rt::platform::FileKind::char_device);

  static rt::StringSpace strings;  // one pool for every run, as in the program
  rt::platform::FakeFileSystem fs;
  rt::kit::RecordingFileHooks hooks;
  rt::TextFile files(fs, hooks);
  fs.add_file("C:\\WORK\\IN.IDX", contents, kind);
  if (read_limit != 0) fs.set_read_limit(read_limit);
  files.open_input("in.idx", 1);

  // Reading as the scan does (at_end first) or until the reader says the input is past its end.
  std::vector<std::string> got;
  rt::StrValue variable;
  int error = 0;
  try {
    for (;;) {
      if (scan_like && files.at_end(1) != 0) break;
      if (reuse_variable) {
        files.read_line_into(1, variable);
        got.emplace_back(variable.view());
      } else {
        got.emplace_back(files.read_line(1).view());
      }
      FUZZ_CHECK(got.size() <= expected.lines.size());
    }
  } catch (const rt::RunEnding& ending) {
    FUZZ_CHECK(ending.reason == rt::EndReason::run_error);
    error = ending.error;
  }

  std::vector<std::string> wanted = expected.lines;
  if (expected.last_too_long) {
    FUZZ_CHECK(error == rt::illegal_function_call);
    wanted.pop_back();
  } else if (scan_like) {
    FUZZ_CHECK(error == 0);
    FUZZ_CHECK(files.at_end(1) == -1);  // stays at the end, never consumes
    try {
      files.read_line(1);
      FUZZ_FAIL("a read after the end delivered a line");
    } catch (const rt::RunEnding& ending) {
      FUZZ_CHECK(ending.error == rt::input_past_end_of_file);
    }
  } else {
    FUZZ_CHECK(error == rt::input_past_end_of_file);
  }
  FUZZ_CHECK(got == wanted);

  // The lines go out again; a full disk keeps what it took and releases the channel.
  if (space) fs.set_space(*space);
  files.open_output("out.txt", 2);
  std::string written;
  for (const std::string& line : got) written += line + "\r\n";
  int write_error = 0;
  try {
    for (const std::string& line : got) files.write_line(2, line);
  } catch (const rt::RunEnding& ending) {
    write_error = ending.error;
  }
  const auto close_all = [&files] { return rt::kit::ending_of([&files] { files.close_all(); }); };
  const auto closed = close_all();
  if (write_error == 0 && closed) write_error = closed->error;
  FUZZ_CHECK(!close_all());  // the end sequence's second pass finds nothing
  FUZZ_CHECK(fs.open_handles() == 0);
  const std::string out = fs.contents("C:\\WORK\\OUT.TXT");
  if (space && *space < written.size()) {
    FUZZ_CHECK(write_error == rt::disk_full);
    FUZZ_CHECK(out == written.substr(0, *space));
  } else {
    FUZZ_CHECK(write_error == 0);
    FUZZ_CHECK(out == written);
  }
  return 0;
}
