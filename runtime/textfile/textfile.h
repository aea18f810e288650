// The sequential text file service: numbered channels through which the program reads a text
// file line by line and writes one line by line.
//
// Channels 1 to 255 are opened by name and stay open until close_all, the service's part of the
// close-down. Reading follows the text rules of this system: CR ends a line (an LF right after
// it belongs to the line end), other LFs are data, byte 26 ends the data, bytes 0 are dropped.
// Writing adds the text and CR LF and hands the file system 512-byte blocks. Every failure ends
// the run through raise_error with its error number.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <memory_resource>
#include <string_view>

#include "runtime/base/bytes.h"
#include "runtime/platform/file_system.h"
#include "runtime/strings/strings.h"
#include "runtime/textfile/file_name.h"

namespace rt {

// What the file service needs from the console around it.
class TextFileHooks {
 public:
  virtual ~TextFileHooks() = default;
  // Before a read that may block (FIFO, device) and before an open, which waits on a FIFO until
  // its other end is opened: the screen is made current.
  virtual void before_wait() = 0;
  // A signal ended a blocking call: may end the run; if it returns, the call is made again.
  virtual void interrupted() = 0;
  // Before every read of a block: may end the run when a terminating signal is pending or the
  // break key was pressed, so that a line that never ends (a device of zeros, a huge file
  // without a line end), which keeps the program inside one statement, cannot keep it from
  // stopping.
  virtual void before_block() {}
  // Around a call that may block for good (an open, a read or a write of a FIFO or a device)
  // outside the close-down: while `on`, the break key interrupts it and interrupted() may end
  // the run by a break.
  virtual void blocking(bool on) { static_cast<void>(on); }
  // A "KYBD:" channel reads typed keys (a byte 0-255).
  virtual int read_key() = 0;
  // True when the console's key watch reads the program's own terminal: a channel opened on
  // that terminal then reads the keys through it, so that the break and pause keys keep their
  // meaning there; the keys the watch passes on are its data.
  virtual bool keys_watched() { return false; }
  // For such a channel: the next byte typed (0-255), waiting for it; -1 once the keyboard has
  // gone for good. The break key and a terminating signal may end the run while it waits.
  virtual int read_typed_byte() { return -1; }
  // A break or a terminating signal has come: the run is ending on a request. A write of the
  // close-down that waits (a FIFO or a device that nobody reads) is then given up once it has
  // taken nothing for kGiveUpAfter, so that nothing holds up the end.
  virtual bool end_requested() { return false; }
  // A "SCRN:" or "CONS:" channel writes its bytes on the screen as they come.
  virtual void write_screen(std::string_view bytes) = 0;
};

class TextFile {
 public:
  static constexpr int kChannels = 255;
  static constexpr std::size_t kBlockSize = 512;
  static constexpr std::size_t kLongestLine = 32766;
  // A regular file is read in larger blocks; what a program sees of it is the same.
  static constexpr std::size_t kFileReadSize = 64 * 1024;
  // See TextFileHooks::end_requested.
  static constexpr std::chrono::milliseconds kGiveUpAfter{50};

  // Channel records come from `records`, the default heap unless a test hands a scarce one.
  TextFile(platform::FileSystem& fs, TextFileHooks& hooks,
           std::pmr::memory_resource* records = std::pmr::get_default_resource());
  // Closes what is still open without writing it out: that is close_all's work.
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  void open_input(std::string_view name, int channel);
  void open_output(std::string_view name, int channel);
  Int16 at_end(int channel);  // -1 or 0; inline, below
  StrValue read_line(int channel);
  void read_line_into(int channel, StrValue& line);  // reuses the variable's room; inline, below
  void write_line(int channel, std::string_view text);
  // The same; copies a short value faster. Inline, below.
  void write_line(int channel, const StrValue& text);
  void close_all();

  bool is_open(int channel) const noexcept;

 private:
  struct Channel {
    platform::Access mode = platform::Access::read;
    platform::Device device = platform::Device::none;
    platform::FileKind kind = platform::FileKind::regular;
    // Reading from a file or a device other than the keyboard: the lines are read from the buffer.
    bool reads_buffer = false;
    // The program's own terminal, whose bytes come from the key watch (see keys_watched).
    bool typed = false;
    // The bytes that stop a run of ordinary line bytes, for the file's kind.
    const bool* stop = nullptr;
    platform::FileHandle handle = -1;
    platform::FileSystem* fs = nullptr;
    std::pmr::memory_resource* resource = nullptr;
    std::size_t record_size = 0;
    char* buffer = nullptr;
    std::size_t capacity = 0;
    std::size_t position = 0;  // reading: the next byte; writing: the bytes held
    std::size_t valid = 0;     // reading: the bytes the last read delivered
    bool data_left = true;     // cleared for good when the data ends
    bool discard_pending = true;
    std::unique_ptr<char[]> rest;  // writing: the rest of a line a run ended in, see LineRest
    std::size_t rest_size = 0;
    platform::FileId id;
    std::size_t name_length = 0;
    char name[ResolvedName::kMaxLength];

    std::string_view resolved() const { return {name, name_length}; }
    bool on_screen() const {
      return device != platform::Device::none &&
             platform::device_row(device).writes == platform::DeviceWay::screen;
    }
    // A device hands every byte over at once.
    bool eager() const { return capacity == 1; }
  };
  class BlockingCall;
  class LineRest;
  struct ChannelDeleter {  // closes a handle still open, then frees the record
    void operator()(Channel* channel) const noexcept;
  };
  using ChannelPtr = std::unique_ptr<Channel, ChannelDeleter>;

  Channel* find(int channel) const noexcept {
    if (channel < 1 || channel > kChannels) return nullptr;
    return channels_[static_cast<std::size_t>(channel)].get();
  }
  Int16 at_end_general(int channel);
  void read_line_general(int channel, StrValue& line);

  // The usual line's step, the bytes it looks at from the position, and the slack past every
  // reading buffer, zeroed and never filled by a read, that lets it look at them wherever the
  // bytes read end.
  static constexpr std::size_t kLineStep = sizeof(Bytes64);
  static constexpr std::size_t kReadSlack = 64;
  static_assert(kReadSlack == kLineStep, "the step looks at its whole width past the bytes read");

  void check_free(int channel) const;
  platform::OpenResult open_retrying(platform::FileName name, platform::Access access);
  ChannelPtr make_channel(const ResolvedName& name, platform::Access access,
                          platform::FileKind kind, platform::FileHandle handle,
                          platform::Device device);
  void open_device(const ResolvedName& name, int channel, platform::Access access);

  int take(Channel& channel);
  bool refill(Channel& channel);
  // The general way, byte run by byte run, with the blocks read as they are needed.
  void read_line_by_runs(Channel& channel, StrValue& line);
  void read_keyboard_line(StrValue& line);

  // The general way: the block is written out whenever it is full and more bytes come.
  void write_line_in_pieces(int number, Channel& channel, std::string_view text);
  void add_bytes(int number, Channel& channel, std::string_view& bytes);
  platform::FailureKind write_out(Channel& channel);
  void write_out_or_raise(int number, Channel& channel);
  void release(int number) noexcept;
  void check_not_open(const platform::OpenResult& opened);
  void read_typed_if_own_terminal(int number, const platform::OpenResult& opened);

  platform::FileSystem& fs_;
  TextFileHooks& hooks_;
  std::pmr::memory_resource* records_;
  std::array<ChannelPtr, kChannels + 1> channels_;
  bool closing_ = false;  // close_all is writing out: the run is ending already
};

// A byte other than 26 waits in the buffer: take would give it. Once the data has ended the
// position rests at the end of the bytes read or on the byte 26 that ended it, and a channel
// that does not read from its buffer has no bytes read. Inline, as the scan asks before every
// line.
inline Int16 TextFile::at_end(int channel) {
  constexpr unsigned char kEndOfData = 26;
  const Channel* found = find(channel);
  if (found != nullptr && found->position < found->valid &&
      static_cast<unsigned char>(found->buffer[found->position]) != kEndOfData) [[likely]] {
    return 0;
  }
  return at_end_general(channel);
}

// The usual line is found and copied in one step of 64 bytes, which may look into the buffer's
// slack past the bytes read: its first byte below 32 is its CR (every byte the line rules treat
// apart is below 32), an LF follows inside the bytes read, and the variable's room (0, 32 or a
// larger power of two) holds it. The step's bytes go to the variable whole, 32 or 64 of them
// inside its room; the bytes past the line are past its size. Inline, as the scan reads every
// line so; anything else goes the general way.
[[gnu::always_inline]] inline void TextFile::read_line_into(int channel, StrValue& line) {
  Channel* found = find(channel);
  if (found != nullptr && found->reads_buffer) [[likely]] {
    const char* from = found->buffer + found->position;
    const std::size_t ahead = found->valid - found->position;
    const Bytes64 step(from);
    const std::size_t length = step.first_below_32();
    const std::size_t room = line.room();
    if (length + 2 <= ahead && from[length] == '\r' && from[length + 1] == '\n' && length <= room &&
        room >= kLineStep / 2) [[likely]] {
      step.store(line.resize(length), room >= kLineStep);
      found->position += length + 2;
      return;
    }
  }
  read_line_general(channel, line);
}

// A value of up to 16 bytes whose line end fits the block goes in as one piece of sixteen and
// the line end after its bytes, without a choice by its size: the piece lies inside the value's
// room (0 or at least 32 bytes), and what it puts past the line end inside the block is
// overwritten by the next line or never written out, as only the bytes held leave the block.
// Inline, as the scan writes every line so.
[[gnu::always_inline]] inline void TextFile::write_line(int number, const StrValue& text) {
  constexpr std::size_t kPiece = 16;
  Channel* channel = find(number);
  const std::size_t size = text.size();
  if (channel != nullptr && channel->mode == platform::Access::write && size <= kPiece &&
      text.room() >= kPiece && channel->capacity - channel->position >= kPiece + 2) [[likely]] {
    char* at = channel->buffer + channel->position;
    Bytes16 piece;
    std::memcpy(&piece, text.view().data(), sizeof piece);
    std::memcpy(at, &piece, sizeof piece);
    std::memcpy(at + size, "\r\n", 2);
    channel->position += size + 2;
    return;
  }
  write_line(number, text.view());
}

}  // namespace rt
