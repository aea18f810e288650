#include "runtime/strings/strings.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "runtime/base/ascii_case.h"
#include "runtime/base/run_error.h"
#include "runtime/testing/run_errors.h"

namespace rt {
namespace {

using kit::error_of;

using namespace std::string_literals;

TEST(Strings, FindText) {
  EXPECT_EQ(find_text("AB.C.D", "."), 3);
  EXPECT_EQ(find_text("abc", ","), 0);
  EXPECT_EQ(find_text("abc", ""), 1);
  EXPECT_EQ(find_text("", ""), 0);
  EXPECT_EQ(find_text("ab", "abc"), 0);
  EXPECT_EQ(find_text("xxabab", "ab"), 3);
  EXPECT_EQ(find_text("A", "a"), 0);
  EXPECT_EQ(find_text("\xff\x01", "\x01"), 2);
}

TEST(Strings, LeftPart) {
  EXPECT_EQ(left_part("abc", 2).view(), "ab");
  EXPECT_EQ(left_part("abc", 5).view(), "abc");
  EXPECT_EQ(left_part("abc", 0).view(), "");
  EXPECT_EQ(left_part("", 3).view(), "");
  EXPECT_EQ(error_of([] { (void)left_part("abc", -1); }), illegal_function_call);
  EXPECT_EQ(error_of([] { (void)left_part("", -32768); }), illegal_function_call);
}

TEST(Strings, ToLowerEveryByteAtEveryOffset) {
  // Each byte value in each lane of the eight- and sixteen-byte steps and in the tail, for texts
  // shorter than a step, of whole steps and with a tail that the last step covers again.
  for (const std::size_t length : {1u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 23u, 31u, 32u, 33u}) {
    for (int value = 0; value < 256; ++value) {
      const char c = static_cast<char>(value);
      const char lowered = (value >= 'A' && value <= 'Z') ? static_cast<char>(value + 32) : c;
      for (std::size_t at = 0; at < length; ++at) {
        std::string text(length, 'Q');
        text[at] = c;
        std::string expected(length, 'q');
        expected[at] = lowered;
        ASSERT_EQ(to_lower(text).view(), expected)
            << length << " bytes, byte " << value << " at " << at;
      }
    }
  }
}

TEST(Strings, ToLowerAndTrim) {
  EXPECT_EQ(to_lower("ABC,Def 1").view(), "abc,def 1");
  EXPECT_EQ(to_lower("@[\xc4\x80Z").view(), "@[\xc4\x80z");
  EXPECT_EQ(to_lower("").view(), "");
  EXPECT_EQ(trim_left("\t  x").view(), "\t  x");
  EXPECT_EQ(trim_right("x \t ").view(), "x \t");
  EXPECT_EQ(trim_right(trim_left("   ")).view(), "");
  EXPECT_EQ(trim_left("  a b  ").view(), "a b  ");
  EXPECT_EQ(trim_right("  a b  ").view(), "  a b");
  EXPECT_EQ(trim_left("\0 a"s).view(), "\0 a"s);
}

TEST(Strings, Equals) {
  EXPECT_FALSE(equals("A", "a"));
  EXPECT_FALSE(equals("ab", "ab "));
  EXPECT_TRUE(equals("", ""));
  const StrValue never_assigned;
  EXPECT_TRUE(equals(never_assigned, ""));
  EXPECT_TRUE(equals("\x80\0"s, "\x80\0"s));
}

// Short texts are compared byte by byte, longer ones in one piece: every length on both sides
// of the change, equal and differing at each place, with bytes from 128 up.
TEST(Strings, EqualsAtEveryLengthAndPlace) {
  for (std::size_t length = 0; length <= 20; ++length) {
    const std::string text(length, '\xe9');
    EXPECT_TRUE(equals(text, std::string(text))) << length;
    EXPECT_FALSE(equals(text, text + "x")) << length;
    for (std::size_t at = 0; at < length; ++at) {
      std::string other = text;
      other[at] = 'e';
      EXPECT_FALSE(equals(text, other)) << length << " bytes, differing at " << at;
    }
  }
}

TEST(Strings, ConcatLimit) {
  const StrValue a(std::string(32000, 'a'));
  const StrValue b(std::string(767, 'b'));
  const StrValue joined = concat(a, b);
  EXPECT_EQ(length_of(joined), 32767);
  EXPECT_EQ(joined.view().substr(31998, 4), "aabb");
  EXPECT_EQ(error_of([&] { (void)concat(joined, "x"); }), illegal_function_call);
  EXPECT_EQ(concat("", "").view(), "");
}

TEST(Strings, ValueSemanticsAndAliasing) {
  StrValue line("  Hello, World  ");
  const StrValue copy = line;
  trim_left_into(line, line);
  trim_right_into(line, line);
  EXPECT_EQ(line.view(), "Hello, World");
  EXPECT_EQ(copy.view(), "  Hello, World  ") << "a copy never changes with the original";
  to_lower_into(line, line);
  EXPECT_EQ(line.view(), "hello, world");
  left_part_into(line, line, 5);
  EXPECT_EQ(line.view(), "hello");
  concat_into(line, line, "~");
  EXPECT_EQ(line.view(), "hello~");
  concat_into(line, "<", line);
  EXPECT_EQ(line.view(), "<hello~");
  concat_into(line, line, line);
  EXPECT_EQ(line.view(), "<hello~<hello~");
  // A part of the variable that is not at its front.
  concat_into(line, line.view().substr(1, 5), line.view().substr(0, 1));
  EXPECT_EQ(line.view(), "hello<");
  StrValue other;
  other = line;
  assign(line, "x");
  EXPECT_EQ(other.view(), "hello<");
  other = std::move(line);
  EXPECT_EQ(other.view(), "x");
}

// A variable that is its own operand takes the in-place path, any other target the general one:
// both against a plain model of each operation, on random texts of blanks, letters of both cases
// and bytes from 128 up, short and longer than the copies' pieces.
TEST(Strings, InPlaceAndApartAgreeWithAModel) {
  struct Operation {
    const char* name;
    std::function<void(StrValue&, std::string_view, Int16)> run;
    std::function<std::string(std::string, Int16)> model;
  };
  const std::vector<Operation> operations = {
      {"to_lower", [](StrValue& out, std::string_view s, Int16) { to_lower_into(out, s); },
       [](std::string s, Int16) {
         for (char& c : s) {
           if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
         }
         return s;
       }},
      {"trim_left", [](StrValue& out, std::string_view s, Int16) { trim_left_into(out, s); },
       [](std::string s, Int16) {
         const std::size_t first = s.find_first_not_of(' ');
         return first == std::string::npos ? std::string() : s.substr(first);
       }},
      {"trim_right", [](StrValue& out, std::string_view s, Int16) { trim_right_into(out, s); },
       [](std::string s, Int16) {
         const std::size_t last = s.find_last_not_of(' ');
         return last == std::string::npos ? std::string() : s.substr(0, last + 1);
       }},
      {"left_part",
       [](StrValue& out, std::string_view s, Int16 count) { left_part_into(out, s, count); },
       [](std::string s, Int16 count) { return s.substr(0, static_cast<std::size_t>(count)); }},
  };
  std::mt19937 random(16);
  const std::string bytes = "  aZ,\xc4\xe9Q z";
  auto random_text = [&] {
    std::string text(random() % 48, ' ');
    for (char& c : text) c = bytes[random() % bytes.size()];
    return text;
  };
  for (int round = 0; round < 4000; ++round) {
    const std::string text = random_text();
    const auto count = static_cast<Int16>(static_cast<int>(random() % 52) - 2);
    for (const Operation& operation : operations) {
      SCOPED_TRACE(::testing::Message() << operation.name << " of \"" << text << "\", " << count);
      const bool refused = operation.name == std::string("left_part") && count < 0;
      const std::string expected = refused ? text : operation.model(text, count);

      StrValue own(text);
      const char* room = own.data();
      if (refused) {
        EXPECT_EQ(error_of([&] { operation.run(own, own, count); }), illegal_function_call);
      } else {
        operation.run(own, own, count);
      }
      EXPECT_EQ(own.view(), expected) << "in place";
      EXPECT_EQ(own.data(), room) << "in place, in the value's own room";

      const StrValue operand(text);
      StrValue target(random_text());
      const std::string before = std::string(target.view());
      if (refused) {
        EXPECT_EQ(error_of([&] { operation.run(target, operand, count); }), illegal_function_call);
        EXPECT_EQ(target.view(), before) << "refused before anything changes";
      } else {
        operation.run(target, operand, count);
        EXPECT_EQ(target.view(), expected) << "into another variable";
      }
      EXPECT_EQ(operand.view(), text) << "the operand never changes";

      // A front part of the variable is not the variable itself: the general path.
      StrValue partly(text + "  Tail");
      if (!refused) {
        operation.run(partly, partly.view().substr(0, text.size()), count);
        EXPECT_EQ(partly.view(), expected) << "from the variable's own front part";
      }
    }
  }
}

// In place, a trim looks at the first or last byte alone unless it is a blank: every text of up
// to five bytes of blanks, a letter and a tab, through the in-place way and the general one,
// in a value whose block past the length holds blanks.
TEST(Strings, InPlaceTrimsAgreeWithTheGeneralWayOnEveryShortText) {
  const std::string bytes = " a\t";
  std::vector<std::string> texts = {""};
  for (std::size_t shorter = 0; texts[shorter].size() < 5; ++shorter) {
    for (const char c : bytes) texts.push_back(texts[shorter] + c);
  }
  for (const std::string& text : texts) {
    for (const bool left : {true, false}) {
      SCOPED_TRACE(::testing::Message() << (left ? "left" : "right") << " of \"" << text << "\"");
      StrValue own(text + std::string(20, ' '));
      left_part_into(own, own, static_cast<Int16>(text.size()));
      StrValue general("x");
      const StrValue operand(text);
      if (left) {
        trim_left_into(own, own);
        trim_left_into(general, operand.view());
      } else {
        trim_right_into(own, own);
        trim_right_into(general, operand.view());
      }
      EXPECT_EQ(own.view(), general.view());
    }
  }
}

// A whole value as the operand takes the copies in whole pieces, a view of the same bytes the
// general path: both against a plain model, on random texts whose lengths lie around the pieces
// and the block sizes, into targets of every room (none, 32 bytes and up), with the second
// operand a literal, a part of another value, a part of the target or the operand itself. No
// other value changes, the piece past the length included.
TEST(Strings, WholeValueOperandsAgreeWithTheGeneralPathAndAModel) {
  std::mt19937 random(1604);
  const std::string bytes = " aZ,~\xc4\xe9Q";
  auto random_length = [&]() -> std::size_t {
    static constexpr std::size_t kNear[] = {0,  1,  2,  7,  8,  9,  15, 16,  17,  31,  32,
                                            33, 47, 48, 63, 64, 65, 96, 127, 128, 129, 200};
    if (random() % 2 == 0) return random() % 140;
    return kNear[random() % std::size(kNear)];
  };
  auto random_text = [&] {
    std::string text(random_length(), ' ');
    for (char& c : text) c = bytes[random() % bytes.size()];
    return text;
  };
  for (int round = 0; round < 3000; ++round) {
    const std::string text = random_text();
    const std::string second_text = random_text();
    const std::string target_text = random_text();
    const bool assigned = random() % 8 != 0;  // else a target that never had a block
    const StrValue operand(text);
    const StrValue other(second_text);
    auto make_target = [&] { return assigned ? StrValue(target_text) : StrValue(); };
    SCOPED_TRACE(::testing::Message() << "\"" << text << "\" into \"" << target_text << "\"");

    // left_part_into, with every count around the text's length.
    const auto count = static_cast<Int16>(random() % 3 == 0 ? static_cast<int>(random() % 150)
                                                            : static_cast<int>(text.size()) - 2 +
                                                                  static_cast<int>(random() % 5));
    if (count >= 0) {
      StrValue fast = make_target();
      StrValue general = make_target();
      left_part_into(fast, operand, count);
      left_part_into(general, operand.view(), count);
      const std::string expected = text.substr(0, static_cast<std::size_t>(count));
      EXPECT_EQ(fast.view(), expected) << "left_part " << count;
      EXPECT_EQ(general.view(), expected) << "left_part " << count << ", general";
    } else {
      StrValue fast = make_target();
      EXPECT_EQ(error_of([&] { left_part_into(fast, operand, count); }), illegal_function_call);
      EXPECT_EQ(fast.view(), assigned ? target_text : "") << "refused before anything changes";
    }

    // to_lower_into, which lowers the target's whole block: into another variable and in place.
    {
      std::string expected = text;
      for (char& c : expected) c = ascii_lower(c);
      StrValue lowered = make_target();
      to_lower_into(lowered, operand);
      EXPECT_EQ(lowered.view(), expected) << "to_lower";
      StrValue own(text);
      to_lower_into(own, own);
      EXPECT_EQ(own.view(), expected) << "to_lower in place";
    }

    // concat_into, the second operand from each kind of place.
    for (int kind = 0; kind < 4; ++kind) {
      StrValue fast = make_target();
      StrValue general = make_target();
      const std::size_t from = second_text.empty() ? 0 : random() % second_text.size();
      std::string_view b_fast, b_general;
      std::string expected_b;
      switch (kind) {
        case 0:  // a literal, or any other buffer
          b_fast = b_general = second_text;
          expected_b = second_text;
          break;
        case 1:  // a part of another value
          b_fast = b_general = other.view().substr(from);
          expected_b = second_text.substr(from);
          break;
        case 2:  // a part of the target itself
          b_fast = fast.view().substr(std::min(from, fast.size()));
          b_general = general.view().substr(std::min(from, general.size()));
          expected_b = std::string(b_fast);
          break;
        default:  // the operand itself
          b_fast = b_general = operand;
          expected_b = text;
          break;
      }
      concat_into(fast, operand, b_fast);
      concat_into(general, operand.view(), b_general);
      EXPECT_EQ(fast.view(), text + expected_b) << "concat, second operand of kind " << kind;
      EXPECT_EQ(general.view(), text + expected_b) << "concat, general, kind " << kind;
    }
    // find_text, with one byte that is in the text or not, and longer or empty patterns.
    for (const std::string& pattern :
         {std::string(1, bytes[random() % bytes.size()]),
          std::string(1, text.empty() ? 'x' : text[random() % text.size()]), std::string("\x01"),
          second_text.substr(0, 2), std::string()}) {
      const std::size_t at = text.find(pattern);
      const Int16 expected = text.empty()              ? Int16{0}
                             : at == std::string::npos ? Int16{0}
                                                       : static_cast<Int16>(at + 1);
      EXPECT_EQ(find_text(operand, pattern), expected) << "find_text \"" << pattern << "\"";
      EXPECT_EQ(find_text(operand.view(), pattern), expected) << "general, \"" << pattern << "\"";
    }
    EXPECT_EQ(operand.view(), text) << "the operand never changes";
    EXPECT_EQ(other.view(), second_text) << "no other value changes";
  }
}

// The bytes of a value's block past its length are read with the last piece, never found.
TEST(Strings, FindTextSeesNoByteOfTheBlockPastTheLength) {
  for (std::size_t length = 1; length <= 70; ++length) {
    StrValue value(std::string(length, 'a') + std::string(128 - length, ','));
    left_part_into(value, value, static_cast<Int16>(length));
    EXPECT_EQ(find_text(value, ","), 0) << length;
    concat_into(value, value, ",");
    EXPECT_EQ(find_text(value, ","), static_cast<Int16>(length + 1)) << length;
  }
}

// The whole-value forms raise what the general forms raise, before anything changes: 5 past
// 32,767 bytes or for a negative count, 14 when no block can be had.
TEST(Strings, WholeValueOperandsRaiseAsTheGeneralPath) {
  const StrValue long_value(std::string(32767, 'a'));
  StrValue target("kept");
  EXPECT_EQ(error_of([&] { concat_into(target, long_value, "x"); }), illegal_function_call);
  EXPECT_EQ(target.view(), "kept");
  concat_into(target, long_value, "");
  EXPECT_EQ(target.size(), 32767u);

  StringSpace space(32768);
  const StrValue filler(std::string(16384, 'f'));
  const StrValue name("name");
  StrValue small("s");
  const StrValue half(std::string(8000, 'h'));
  EXPECT_EQ(error_of([&] { concat_into(small, half, std::string(8000, 'x')); }),
            out_of_string_space);
  EXPECT_EQ(small.view(), "s");
  EXPECT_EQ(error_of([&] { left_part_into(small, half, 8000); }), out_of_string_space);
  EXPECT_EQ(small.view(), "s");
  left_part_into(small, name, 3);
  EXPECT_EQ(small.view(), "nam");
}

TEST(Strings, ReusesTheRoomOfTheTarget) {
  StringSpace space(1 << 16);
  StrValue target(std::string(40, 'q'));
  const char* room = target.data();
  const std::size_t used = space.bytes_in_use();
  const StrValue line("Alpha,1,2 and more text here");
  to_lower_into(target, line);
  trim_left_into(target, target);
  left_part_into(target, target, 5);
  concat_into(target, target, "~");
  EXPECT_EQ(target.view(), "alpha~");
  EXPECT_EQ(target.data(), room);
  concat_into(target, line.view().substr(0, 5), "~");  // operands apart from the target
  EXPECT_EQ(target.view(), "Alpha~");
  EXPECT_EQ(target.data(), room);
  EXPECT_EQ(space.bytes_in_use(), used + 32) << "only the new line took a block";
}

}  // namespace
}  // namespace rt
