#include "runtime/screen/redirected_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace rt {
namespace {

// Keeps every block written out, and how many writes there were.
class Collected : public StreamOutput {
 public:
  std::string bytes;
  int writes = 0;
  void write_stdout(std::string_view block) override {
    bytes += block;
    ++writes;
  }
};

// Everything the stream took: what was written out and what waits in the block.
std::string all_of(const RedirectedStream& stream, const Collected& out) {
  return out.bytes + std::string(stream.buffered());
}

TEST(RedirectedStream, FitRuleCountsTheStreamsColumns) {
  struct Case {
    std::vector<std::string> items;  // put_item of each in turn
    std::string stream;
    int column;
    const char* note;
  };
  const std::string a70(70, 'a');
  const std::string b10(10, 'b');
  const std::string b11(11, 'b');
  const std::string c72(72, 'c');
  const std::string c73(73, 'c');
  const std::string d100(100, 'd');
  const std::vector<Case> cases = {
      {{a70, b10}, a70 + b10, 81, "exactly the room"},
      {{a70, b11}, a70 + "\r\n" + b11, 12, "one more than the room"},
      {{"\t", c72}, "\t" + c72, 81, "a tab at column 1 moves to column 9"},
      {{"\t", c73}, "\t\r\n" + c73, 74, "one more than the room after a tab"},
      {{"x\t", c72}, "x\t" + c72, 81, "a tab from column 2 also stops at 9"},
      {{"abcdefgh\t", c72}, "abcdefgh\t" + std::string("\r\n") + c72, 73, "column 9 to 17"},
      {{d100, "e"}, d100 + "\r\ne", 2, "past the row's end: the room is less than 0"},
      {{d100, ""}, d100, 101, "the empty text never ends the line"},
      {{"abc\r", d100}, "abc\r\n" + d100, 101, "13 resets the column"},
      {{"abc\n", d100}, "abc\r\n" + d100, 101, "10 resets the column"},
      {{a70 + "\x0b", d100}, a70 + "\x0b" + d100, 101, "11 resets the column"},
      {{a70 + "\x0c", d100}, a70 + "\x0c" + d100, 101, "12 resets the column"},
      {{a70 + "\x1c", b10}, a70 + "\x1c" + "\r\n" + b10, 11, "28 is an ordinary byte here"},
  };
  for (const Case& c : cases) {
    Collected out;
    RedirectedStream stream(out);
    for (const std::string& item : c.items) stream.put_item(item);
    EXPECT_EQ(all_of(stream, out), c.stream) << c.note;
    EXPECT_EQ(stream.column(), c.column) << c.note;
  }
}

TEST(RedirectedStream, LineEndResetsTheColumn) {
  Collected out;
  RedirectedStream stream(out);
  stream.put_item(std::string(75, 'a'));
  stream.end_line();
  EXPECT_EQ(stream.column(), 1);
  stream.put_item(std::string(10, 'b'));
  EXPECT_EQ(all_of(stream, out), std::string(75, 'a') + "\r\n" + std::string(10, 'b'));
}

// print_plain is put_item and end_line for texts without bytes below 32, from every kind of
// column, into a block with room or nearly full: the same bytes and the same column.
TEST(RedirectedStream, PrintPlainSameAsPutItemAndEndLine) {
  const std::vector<std::string> texts = {" 42 ",
                                          " 1.677722E+07 ",
                                          "x",
                                          std::string(32, 'o'),
                                          std::string(33, 'p'),
                                          std::string(100, 'q'),
                                          ""};
  for (const std::size_t block : {std::size_t{40}, RedirectedStream::kDefaultBlock}) {
    for (const int start : {1, 2, 67, 68, 80, 81, 120}) {
      for (const std::size_t filled : {0u, 1u, 20u, 36u, 37u, 38u, 39u}) {
        for (const std::string& text : texts) {
          Collected general_out, plain_out;
          RedirectedStream general(general_out, block), plain(plain_out, block);
          for (RedirectedStream* stream : {&general, &plain}) {
            stream->write(std::string(filled, 'f'));
            stream->end_line();
            stream->put_item(std::string(static_cast<std::size_t>(start - 1), 's'));
          }
          general.put_item(text);
          general.end_line();
          plain.print_plain(text);
          const std::string note = "block " + std::to_string(block) + ", " +
                                   std::to_string(filled) + " filled, from column " +
                                   std::to_string(start) + ", \"" + text + "\"";
          EXPECT_EQ(all_of(plain, plain_out), all_of(general, general_out)) << note;
          EXPECT_EQ(plain_out.writes, general_out.writes) << note;
          EXPECT_EQ(plain.column(), general.column()) << note;
        }
      }
    }
  }
}

// print_padded is print_plain for texts of up to 14 bytes read from 16: the same bytes, writes
// and column, from every kind of column, into blocks nearly full by every count.
TEST(RedirectedStream, PrintPaddedSameAsPrintPlain) {
  const std::vector<std::string> texts = {" 1 ", " 42 ", " 9999999 ", "x", "", "abcdefghijklmn"};
  for (const std::size_t block : {std::size_t{16}, std::size_t{40}, std::size_t{41}}) {
    for (const int start : {1, 2, 67, 80, 81}) {
      for (std::size_t filled = 0; filled < 2 * block; ++filled) {
        for (const std::string& text : texts) {
          Collected plain_out, padded_out;
          RedirectedStream plain(plain_out, block), padded(padded_out, block);
          for (RedirectedStream* stream : {&plain, &padded}) {
            stream->write(std::string(filled, 'f'));
            stream->end_line();
            stream->put_item(std::string(static_cast<std::size_t>(start - 1), 's'));
          }
          char buffer[RedirectedStream::kPadded];
          std::memset(buffer, '#', sizeof buffer);  // what follows the text is not written
          text.copy(buffer, text.size());
          for (int i = 0; i < 3; ++i) {
            plain.print_plain(text);
            padded.print_padded({buffer, text.size()});
          }
          const std::string note = "block " + std::to_string(block) + ", " +
                                   std::to_string(filled) + " filled, from column " +
                                   std::to_string(start) + ", \"" + text + "\"";
          EXPECT_EQ(all_of(padded, padded_out), all_of(plain, plain_out)) << note;
          EXPECT_EQ(padded_out.writes, plain_out.writes) << note;
          EXPECT_EQ(padded.column(), plain.column()) << note;
        }
      }
    }
  }
}

TEST(RedirectedStream, NothingIsWrittenOutBeforeTheBlockIsFullOrFlushed) {
  Collected out;
  RedirectedStream stream(out);
  for (int i = 0; i < 100; ++i) stream.print_plain("ab");
  EXPECT_EQ(out.writes, 0);
  stream.flush();
  EXPECT_EQ(out.writes, 1);
  std::string expected;
  for (int i = 0; i < 100; ++i) expected += "ab\r\n";
  EXPECT_EQ(out.bytes, expected);
  stream.flush();
  EXPECT_EQ(out.writes, 1) << "an empty block is not written";
}

// Writes of every length around the short copy and past a small block's end, into a block that
// is full at different places: every byte arrives, in order, and a full block goes out at once.
TEST(RedirectedStream, WritesOfEveryLengthFillTheBlockInOrder) {
  for (const std::size_t block : {std::size_t{40}, RedirectedStream::kDefaultBlock}) {
    Collected out;
    RedirectedStream stream(out, block);
    std::string expected;
    for (std::size_t length = 1; length <= 70; ++length) {
      std::string text(length, static_cast<char>('a' + length % 26));
      text.back() = '|';
      stream.write(text);
      expected += text;
      EXPECT_LT(stream.buffered().size(), block) << "a block of " << block;
    }
    stream.flush();
    EXPECT_EQ(out.bytes, expected) << "a block of " << block;
  }
}

}  // namespace
}  // namespace rt
