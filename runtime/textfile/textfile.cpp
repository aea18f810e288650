#include "runtime/textfile/textfile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>

#include "runtime/base/ascii_case.h"
#include "runtime/base/bytes.h"
#include "runtime/base/run_error.h"
#include "runtime/textfile/file_errors.h"

namespace rt {

namespace {

constexpr char kCarriageReturn = 13;
constexpr char kLineFeed = 10;
constexpr unsigned char kEndOfData = 26;
constexpr std::string_view kLineEnd = "\r\n";

// The bytes that stop a run of ordinary line bytes; byte 26 is data on a character device.
struct StopBytes {
  bool file[256];
  bool device[256];
};

constexpr StopBytes make_stop_bytes() {
  StopBytes stop{};
  for (const int b : {0, 10, 13}) {
    stop.file[b] = true;
    stop.device[b] = true;
  }
  stop.file[kEndOfData] = true;
  return stop;
}

constexpr StopBytes kStopBytes = make_stop_bytes();

// The usual line's step and find_stop look only at the bytes below 32 for a line's end.
constexpr bool stops_only_below_32(const StopBytes& stop) {
  for (int b = 32; b < 256; ++b) {
    if (stop.file[b] || stop.device[b]) return false;
  }
  return true;
}
static_assert(stops_only_below_32(kStopBytes), "every byte the line rules treat apart is below 32");

// Failures after which a write-out's channel is released before the error is raised.
bool releases_channel(platform::FailureKind kind) {
  return kind == platform::FailureKind::no_space || is_device_failure(kind);
}

platform::FileName file_name(const ResolvedName& name) {
  return {name.name, name.spelling, name.from_current, name.relative};
}

// Gathers a line in the caller's variable, growing its room in the string space as needed.
class LineBuilder {
 public:
  explicit LineBuilder(StrValue& line)
      : line_(line), data_(line.data()), room_(usable(line.room())) {}

  void add(char byte) {
    if (size_ == room_) grow(size_ + 1);
    data_[size_++] = byte;
  }

  void add(const char* bytes, std::size_t count) {
    if (count == 0) return;
    if (size_ + count > room_) grow(size_ + count);
    std::memcpy(data_ + size_, bytes, count);
    size_ += count;
  }

  void finish() { line_.resize(size_, size_); }

 private:
  void grow(std::size_t needed) {
    // The line would have filled the longest room first, running out of string space there.
    const bool too_long = needed > TextFile::kLongestLine;
    if (too_long) needed = TextFile::kLongestLine;
    if (size_ <= kStash) {
      // A short start is set aside so that its block is free again before the larger one is
      // sought: a line read into a fresh variable begins with one byte, then a whole run.
      char stash[kStash];
      if (size_ > 0) std::memcpy(stash, data_, size_);
      line_ = StrValue();
      data_ = line_.resize(needed);
      if (size_ > 0) std::memcpy(data_, stash, size_);
    } else {
      line_.resize(size_, size_);  // so that the bytes gathered so far are kept
      data_ = line_.resize(needed, size_);
    }
    if (too_long) raise_error(illegal_function_call);
    room_ = usable(line_.room());
  }

  static constexpr std::size_t kStash = 256;

  // A block may hold more than the longest line; the bytes past it are never filled.
  static std::size_t usable(std::size_t room) { return std::min(room, TextFile::kLongestLine); }

  StrValue& line_;
  char* data_;
  std::size_t room_;
  std::size_t size_ = 0;
};

}  // namespace

void TextFile::ChannelDeleter::operator()(Channel* channel) const noexcept {
  if (channel->handle >= 0) channel->fs->close(channel->handle);
  std::pmr::memory_resource* resource = channel->resource;
  const std::size_t size = channel->record_size;
  channel->~Channel();
  resource->deallocate(channel, size, alignof(Channel));
}

// A call that may block for good: the break key may end it.
class TextFile::BlockingCall {
 public:
  // `off`: a call that cannot block for good, or one of the close-down that the key need not
  // end.
  BlockingCall(TextFileHooks& hooks, bool off) : hooks_(hooks), on_(!off) {
    if (on_) hooks_.blocking(true);
  }
  ~BlockingCall() {
    if (on_) hooks_.blocking(false);
  }
  BlockingCall(const BlockingCall&) = delete;
  BlockingCall& operator=(const BlockingCall&) = delete;

 private:
  TextFileHooks& hooks_;
  bool on_;
};

TextFile::TextFile(platform::FileSystem& fs, TextFileHooks& hooks,
                   std::pmr::memory_resource* records)
    : fs_(fs), hooks_(hooks), records_(records) {}

TextFile::~TextFile() = default;

bool TextFile::is_open(int channel) const noexcept {
  return find(channel) != nullptr;
}

void TextFile::check_free(int channel) const {
  if (channel < 1 || channel > kChannels) raise_error(bad_file_name_or_number);
  if (find(channel) != nullptr) raise_error(file_already_open);
}

void TextFile::release(int number) noexcept {
  channels_[static_cast<std::size_t>(number)].reset();
}

platform::OpenResult TextFile::open_retrying(platform::FileName name, platform::Access access) {
  hooks_.before_wait();  // opening a FIFO waits for its other end
  const BlockingCall blocking(hooks_, closing_);
  for (;;) {
    const platform::OpenResult result =
        access == platform::Access::read ? fs_.open_read(name) : fs_.open_write(name);
    if (result.failure != platform::FailureKind::interrupted) return result;
    hooks_.interrupted();
  }
}

TextFile::ChannelPtr TextFile::make_channel(const ResolvedName& name, platform::Access access,
                                            platform::FileKind kind, platform::FileHandle handle,
                                            platform::Device device) {
  const platform::DeviceWay way = device == platform::Device::none ? platform::DeviceWay::node
                                  : access == platform::Access::read
                                      ? platform::device_row(device).reads
                                      : platform::device_row(device).writes;
  std::size_t capacity = kBlockSize;
  if (way == platform::DeviceWay::keys) {
    capacity = 0;
  } else if (way == platform::DeviceWay::screen || kind == platform::FileKind::char_device) {
    capacity = 1;
  } else if (access == platform::Access::read &&
             (kind == platform::FileKind::regular || kind == platform::FileKind::fifo)) {
    // A FIFO's read hands over what is there and waits only when nothing is: a large request
    // never holds a line back, and a fast writer costs as few reads as a disk file.
    capacity = kFileReadSize;
  }
  // A reading buffer has slack past its end for the usual line's step, never filled by a read:
  // set to 0 like the rest, so that what the step reads there is known.
  const std::size_t slack = access == platform::Access::read && capacity > 0 ? kReadSlack : 0;
  const std::size_t size = sizeof(Channel) + capacity + slack;
  void* memory = nullptr;
  try {
    memory = records_->allocate(size, alignof(Channel));
  } catch (const std::bad_alloc&) {
    if (handle >= 0) fs_.close(handle);
    raise_error(out_of_memory);
  }
  auto* channel = new (memory) Channel;
  channel->mode = access;
  channel->device = device;
  channel->kind = kind;
  channel->reads_buffer = access == platform::Access::read && way != platform::DeviceWay::keys;
  channel->stop = kind == platform::FileKind::char_device ? kStopBytes.device : kStopBytes.file;
  channel->handle = handle;
  channel->fs = &fs_;
  channel->resource = records_;
  channel->record_size = size;
  channel->buffer = static_cast<char*>(memory) + sizeof(Channel);
  if (slack > 0) std::memset(channel->buffer, 0, capacity + slack);
  channel->capacity = capacity;
  channel->name_length = std::min(name.name.size(), sizeof channel->name);
  std::memcpy(channel->name, name.name.data(), channel->name_length);
  return ChannelPtr(channel, ChannelDeleter{});
}

void TextFile::open_device(const ResolvedName& name, int channel, platform::Access access) {
  const bool reading = access == platform::Access::read;
  const platform::DeviceRow& row = platform::device_row(name.device);
  switch (reading ? row.reads : row.writes) {
    case platform::DeviceWay::unavailable:
      raise_error(device_unavailable);
    case platform::DeviceWay::bad_mode:
      raise_error(bad_file_mode);
    case platform::DeviceWay::keys:
    case platform::DeviceWay::screen:
      break;
    case platform::DeviceWay::node: {
      hooks_.before_wait();
      const BlockingCall blocking(hooks_, closing_);
      platform::OpenResult opened;
      do {
        opened = fs_.open_device(name.device, access, name.speed);
        if (opened.failure == platform::FailureKind::interrupted) hooks_.interrupted();
      } while (opened.failure == platform::FailureKind::interrupted);
      if (opened.failure != platform::FailureKind::none) {
        raise_error(file_error(reading ? FileOperation::open_input : FileOperation::open_output,
                               opened.failure));
      }
      channels_[static_cast<std::size_t>(channel)] =
          make_channel(name, access, opened.kind, opened.handle, name.device);
      if (reading) read_typed_if_own_terminal(channel, opened);
      return;
    }
  }
  channels_[static_cast<std::size_t>(channel)] =
      make_channel(name, access, platform::FileKind::char_device, -1, name.device);
}

void TextFile::read_typed_if_own_terminal(int number, const platform::OpenResult& opened) {
  if (opened.own_terminal && hooks_.keys_watched())
    channels_[static_cast<std::size_t>(number)]->typed = true;
}

void TextFile::open_input(std::string_view name, int channel) {
  const ResolvedName resolved = resolve_name(name, fs_);
  check_free(channel);
  if (resolved.device != platform::Device::none)
    return open_device(resolved, channel, platform::Access::read);
  const platform::OpenResult opened = open_retrying(file_name(resolved), platform::Access::read);
  if (opened.failure != platform::FailureKind::none)
    raise_error(file_error(FileOperation::open_input, opened.failure));
  channels_[static_cast<std::size_t>(channel)] = make_channel(
      resolved, platform::Access::read, opened.kind, opened.handle, platform::Device::none);
  channels_[static_cast<std::size_t>(channel)]->id = opened.id;
  read_typed_if_own_terminal(channel, opened);
}

void TextFile::open_output(std::string_view name, int channel) {
  const ResolvedName resolved = resolve_name(name, fs_);
  check_free(channel);
  if (resolved.device != platform::Device::none)
    return open_device(resolved, channel, platform::Access::write);
  for (const ChannelPtr& open : channels_) {
    if (open && open->device == platform::Device::none &&
        same_ignoring_case(open->resolved(), resolved.name)) {
      raise_error(file_already_open);
    }
  }
  const platform::FileName file = file_name(resolved);
  platform::OpenResult opened = open_retrying(file, platform::Access::write);
  if (opened.failure == platform::FailureKind::not_found) {
    platform::FailureKind created;
    while ((created = fs_.create(file)) == platform::FailureKind::interrupted) hooks_.interrupted();
    if (created != platform::FailureKind::none)
      raise_error(file_error(FileOperation::create, created));
    opened = open_retrying(file, platform::Access::write);
    if (opened.failure != platform::FailureKind::none)
      raise_error(file_error(FileOperation::create, opened.failure));
  } else if (opened.failure != platform::FailureKind::none) {
    raise_error(file_error(FileOperation::open_output, opened.failure));
  }
  check_not_open(opened);
  channels_[static_cast<std::size_t>(channel)] = make_channel(
      resolved, platform::Access::write, opened.kind, opened.handle, platform::Device::none);
  channels_[static_cast<std::size_t>(channel)]->id = opened.id;
}

// Names alone do not tell files apart (a link, another spelling of a folder): a file that is
// open on a channel already is found by what it is, before anything can cut it off. Only a
// disk file is ever cut off: a device or a FIFO under two names is open twice.
void TextFile::check_not_open(const platform::OpenResult& opened) {
  if (!opened.id.known || opened.kind != platform::FileKind::regular) return;
  for (const ChannelPtr& open : channels_) {
    if (open && open->id == opened.id) {
      fs_.close(opened.handle);
      raise_error(file_already_open);
    }
  }
}

// --- reading --------------------------------------------------------------------------------

bool TextFile::refill(Channel& channel) {
  if (channel.typed) {
    const int byte = hooks_.read_typed_byte();
    if (byte < 0) {
      channel.data_left = false;
      return false;
    }
    channel.buffer[0] = static_cast<char>(byte);
    channel.valid = 1;
    channel.position = 0;
    return true;
  }
  hooks_.before_block();
  // The screen is made current only when the read would really wait; otherwise the display
  // timer does it, as for a disk file.
  if (channel.kind != platform::FileKind::regular && fs_.would_wait(channel.handle))
    hooks_.before_wait();
  const BlockingCall blocking(hooks_, closing_);
  for (;;) {
    const platform::TransferResult got =
        fs_.read(channel.handle, std::span<char>(channel.buffer, channel.capacity));
    if (got.failure == platform::FailureKind::interrupted) {
      hooks_.interrupted();
      continue;
    }
    if (got.failure != platform::FailureKind::none)
      raise_error(file_error(FileOperation::read, got.failure));
    if (got.count == 0) {
      channel.data_left = false;
      return false;
    }
    channel.valid = std::min(got.count, channel.capacity);
    channel.position = 0;
    return true;
  }
}

// The next byte, or -1 when the data has ended. The byte taken last can be stepped back by
// decrementing the position: a refill happens only before a byte is taken, never after.
int TextFile::take(Channel& channel) {
  if (!channel.data_left) return -1;
  if (channel.position == channel.valid && !refill(channel)) return -1;
  const auto byte = static_cast<unsigned char>(channel.buffer[channel.position++]);
  if (byte == kEndOfData && channel.kind != platform::FileKind::char_device) {
    --channel.position;  // stays untaken
    channel.data_left = false;
    return -1;
  }
  return byte;
}

// at_end's slow way: the errors, a block to read, the end of the data.
Int16 TextFile::at_end_general(int number) {
  Channel* channel = find(number);
  if (channel == nullptr || !channel->reads_buffer) [[unlikely]] {
    if (channel == nullptr) raise_error(bad_file_name_or_number);
    if (channel->mode != platform::Access::read) raise_error(bad_file_mode);
    raise_error(illegal_function_call);  // the keyboard
  }
  // A byte is waiting in the buffer: take would give it, unless it is the end of the data.
  if (channel->data_left && channel->position < channel->valid) {
    const auto byte = static_cast<unsigned char>(channel->buffer[channel->position]);
    if (byte != kEndOfData || channel->kind == platform::FileKind::char_device) return 0;
  }
  if (take(*channel) < 0) return -1;
  --channel->position;
  return 0;
}

StrValue TextFile::read_line(int channel) {
  StrValue line;
  read_line_into(channel, line);
  return line;
}

// The general way of read_line_into: the errors, the keyboard and every line the step leaves.
void TextFile::read_line_general(int number, StrValue& line) {
  Channel* found = find(number);
  if (found == nullptr || !found->reads_buffer) [[unlikely]] {
    if (found == nullptr) raise_error(bad_file_name_or_number);
    if (found->mode != platform::Access::read) raise_error(input_past_end_of_file);
    return read_keyboard_line(line);
  }
  read_line_by_runs(*found, line);
}

void TextFile::read_line_by_runs(Channel& channel, StrValue& line) {
  const bool* stop = channel.stop;
  int byte = take(channel);
  if (byte < 0) raise_error(input_past_end_of_file);
  LineBuilder out(line);
  for (;;) {
    if (byte == kCarriageReturn) {
      const int next = take(channel);
      if (next >= 0 && next != kLineFeed) --channel.position;  // begins the next line
      break;
    }
    if (byte == kLineFeed) {
      // The bytes after a line feed are taken at once: more line feeds, then one byte that is
      // data even when it is a carriage return.
      out.add(kLineFeed);
      int next;
      while ((next = take(channel)) == kLineFeed) out.add(kLineFeed);
      if (next < 0) break;
      if (next != 0) out.add(static_cast<char>(next));
    } else if (byte != 0) {
      out.add(static_cast<char>(byte));
    }
    // The ordinary bytes still in the buffer go over in one piece.
    const char* run = channel.buffer + channel.position;
    const char* end = channel.buffer + channel.valid;
    const char* scan = find_stop(run, end, stop);
    out.add(run, static_cast<std::size_t>(scan - run));
    channel.position += static_cast<std::size_t>(scan - run);

    byte = take(channel);
    if (byte < 0) break;
  }
  out.finish();
}

// The keyboard follows the line rules, except that a carriage return ends the line without
// waiting for one more key to see whether a line feed follows.
void TextFile::read_keyboard_line(StrValue& line) {
  hooks_.before_wait();
  LineBuilder out(line);
  bool after_line_feed = false;
  for (;;) {
    const auto key = static_cast<char>(hooks_.read_key());
    if (after_line_feed && key != kLineFeed) {
      after_line_feed = false;
      if (key != 0) out.add(key);
      continue;
    }
    if (key == kCarriageReturn) break;
    if (key == kLineFeed) after_line_feed = true;
    if (key != 0) out.add(key);
  }
  out.finish();
}

// --- writing --------------------------------------------------------------------------------

void TextFile::write_line(int number, std::string_view text) {
  Channel* channel = find(number);
  if (channel == nullptr) raise_error(bad_file_name_or_number);
  if (channel->mode != platform::Access::write) raise_error(bad_file_mode);
  // The text and its line end fit the block: add_bytes would copy them without a write-out.
  const std::size_t total = text.size() + kLineEnd.size();
  if (!channel->eager() && channel->capacity - channel->position >= total) {
    char* at = channel->buffer + channel->position;
    move_bytes(at, text.data(), text.size());
    std::memcpy(at + text.size(), kLineEnd.data(), kLineEnd.size());
    channel->position += total;
    return;
  }
  write_line_in_pieces(number, *channel, text);
}

// A run that ends while a line is being added (a signal during a write-out of the full block)
// keeps the rest of that line for the close-down, which writes it after the block: the list
// holds every line whole that the program began to write. After a failed write-out the block
// is gone (or the channel released) and so is the rest.
class TextFile::LineRest {
 public:
  LineRest(const ChannelPtr& slot, std::span<std::string_view> pieces)
      : slot_(slot), channel_(slot.get()), pieces_(pieces) {}
  ~LineRest() {
    if (finished_ || slot_.get() != channel_ || channel_->position == 0) return;
    std::size_t size = 0;
    for (const std::string_view piece : pieces_) size += piece.size();
    channel_->rest.reset(new (std::nothrow) char[size]);
    if (!channel_->rest) return;
    channel_->rest_size = 0;
    for (const std::string_view piece : pieces_) {
      std::memcpy(channel_->rest.get() + channel_->rest_size, piece.data(), piece.size());
      channel_->rest_size += piece.size();
    }
  }
  LineRest(const LineRest&) = delete;
  LineRest& operator=(const LineRest&) = delete;
  void finish() { finished_ = true; }

 private:
  const ChannelPtr& slot_;
  Channel* channel_;
  std::span<std::string_view> pieces_;
  bool finished_ = false;
};

// Kept out of line, so that the usual line's path stays short.
[[gnu::noinline]] void TextFile::write_line_in_pieces(int number, Channel& channel,
                                                      std::string_view text) {
  std::array<std::string_view, 2> pieces = {text, kLineEnd};
  LineRest rest(channels_[static_cast<std::size_t>(number)], pieces);
  for (std::string_view& bytes : pieces) add_bytes(number, channel, bytes);
  rest.finish();
  if (channel.eager() && channel.position > 0) write_out_or_raise(number, channel);
}

// `bytes` shrinks to what is still to be added.
void TextFile::add_bytes(int number, Channel& channel, std::string_view& bytes) {
  while (!bytes.empty()) {
    if (channel.position == channel.capacity) write_out_or_raise(number, channel);
    const std::size_t count = std::min(channel.capacity - channel.position, bytes.size());
    std::memcpy(channel.buffer + channel.position, bytes.data(), count);
    channel.position += count;
    bytes.remove_prefix(count);
  }
}

void TextFile::write_out_or_raise(int number, Channel& channel) {
  const platform::FailureKind failure = write_out(channel);
  if (failure == platform::FailureKind::none) return;
  if (releases_channel(failure)) release(number);
  raise_error(file_error(FileOperation::write, failure));
}

// The bytes leave the buffer only once they are written: a write that a signal ends, and the
// run with it, leaves the rest for the close-down.
platform::FailureKind TextFile::write_out(Channel& channel) {
  const std::size_t held = channel.position;
  if (channel.on_screen()) {
    channel.position = 0;
    if (held > 0) hooks_.write_screen(std::string_view(channel.buffer, held));
    return platform::FailureKind::none;
  }
  if (channel.discard_pending) {
    channel.discard_pending = false;
    if (channel.kind ==
        platform::FileKind::regular) {  // a FIFO or a device holds nothing to discard
      platform::FailureKind cut;
      while ((cut = fs_.truncate(channel.handle)) == platform::FailureKind::interrupted)
        hooks_.interrupted();
      if (cut != platform::FailureKind::none) {
        channel.position = 0;  // the block is given up with the error
        return cut;
      }
    }
  }
  // A FIFO or a device may take nothing for good; the break key ends such a wait, in the
  // close-down too.
  const bool may_wait = channel.kind != platform::FileKind::regular;
  const BlockingCall blocking(hooks_, !may_wait);
  while (channel.position > 0) {
    const std::span<const char> rest(channel.buffer, channel.position);
    // In the close-down of a run that a break or a signal ends, nobody need wait on a reader
    // that has stopped: what it does not take soon is given up, with the rest of the line.
    const bool patient = closing_ && may_wait && hooks_.end_requested();
    const platform::TransferResult taken =
        patient ? fs_.write_within(channel.handle, rest, kGiveUpAfter)
                : fs_.write(channel.handle, rest);
    const std::size_t done = std::min(taken.count, rest.size());
    if (done > 0) {
      std::memmove(channel.buffer, channel.buffer + done, rest.size() - done);
      channel.position -= done;
    }
    if (taken.failure == platform::FailureKind::interrupted) {
      // The close-down goes on whatever the signal: the next attempt may have patience.
      if (!closing_) hooks_.interrupted();
      continue;
    }
    if (patient && taken.failure == platform::FailureKind::none && channel.position > 0) {
      channel.position = 0;
      channel.rest_size = 0;
      return platform::FailureKind::none;
    }
    if (taken.failure != platform::FailureKind::none || channel.position > 0) {
      channel.position = 0;  // what the file system did not take is given up with the error
      return taken.failure != platform::FailureKind::none ? taken.failure
                                                          : platform::FailureKind::no_space;
    }
  }
  return platform::FailureKind::none;
}

void TextFile::close_all() {
  struct Closing {
    bool& flag;
    explicit Closing(bool& f) : flag(f) { flag = true; }
    ~Closing() { flag = false; }
  } closing(closing_);
  for (std::size_t number = 1; number <= kChannels; ++number) {
    ChannelPtr channel = std::move(channels_[number]);
    if (!channel) continue;
    platform::FailureKind failure = platform::FailureKind::none;
    if (channel->mode == platform::Access::write) {
      failure = write_out(*channel);
      for (std::size_t done = 0;
           failure == platform::FailureKind::none && done < channel->rest_size;) {
        const std::size_t count = std::min(channel->capacity, channel->rest_size - done);
        std::memcpy(channel->buffer, channel->rest.get() + done, count);
        channel->position = count;
        done += count;
        failure = write_out(*channel);
      }
    }
    if (channel->handle >= 0) {
      const platform::FailureKind closed = fs_.close(channel->handle);
      channel->handle = -1;
      if (failure == platform::FailureKind::none) failure = closed;
    }
    channel.reset();
    if (failure != platform::FailureKind::none)
      raise_error(file_error(FileOperation::write, failure));
  }
}

}  // namespace rt
