/*
 * Checks the parser on entries built in memory, then the folder search on entries written to a
 * temporary tree. Entry turns its fields into the binary layout, with_cup supplies a well-formed
 * base and changed alters one detail of it, so a case differs from the base in a known way.
 * ParseTest passes those bytes straight to entry_addresses_cursor, while SearchTest stores them as
 * files for can_address_cursor to find. One further test compares the parser with infocmp on
 * installed entries.
 */
#include "runtime/platform/terminfo.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace rt::platform {
namespace {

constexpr int kAbsent = -1;
constexpr int kCancelled = -2;

// A compiled entry made field by field, as the terminfo compiler lays it out.
struct Entry {
  int magic = 0432;
  std::string names = "test|a terminal for tests";
  int booleans = 2;
  int numbers = 3;
  std::vector<int> strings;  // offsets into the table
  std::string table;
  // Lets a case announce a table size that differs from the bytes really written.
  int table_size = -1;  // the size the header gives; -1: the table's own

  std::vector<std::uint8_t> bytes() const {
    std::vector<std::uint8_t> out;
    // Low byte first. Masking keeps the two's complement bits of a negative value, so -1 is
    // written as FF FF and -2 as FE FF.
    auto put16 = [&](int value) {
      out.push_back(static_cast<std::uint8_t>(value & 0xFF));
      out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
    };
    put16(magic);
    // The count includes the NUL pushed after the names.
    put16(static_cast<int>(names.size()) + 1);
    put16(booleans);
    put16(numbers);
    put16(static_cast<int>(strings.size()));
    put16(table_size >= 0 ? table_size : static_cast<int>(table.size()));
    out.insert(out.end(), names.begin(), names.end());
    out.push_back(0);
    out.insert(out.end(), static_cast<std::size_t>(booleans), 1);
    // The 12 header bytes are already in the vector, so this is the same parity the parser tests,
    // counted from the start of the file.
    if (out.size() % 2 != 0) out.push_back(0);
    for (int i = 0; i < numbers; ++i) {
      put16(80);
      // The upper half of a 32-bit number; 80 fits in the lower one.
      if (magic == 01036) put16(0);
    }
    for (const int offset : strings) put16(offset);
    out.insert(out.end(), table.begin(), table.end());
    return out;
  }
};

// Twelve string capabilities, the eleventh (cup) at `cup`; the rest absent but the first. The
// names and the booleans take an even number of bytes: no pad byte.
Entry with_cup(int cup) {
  Entry entry;
  entry.strings.assign(12, kAbsent);
  entry.strings[0] = 0;
  entry.strings[10] = cup;
  // The length is given because the table holds a NUL at index 3. Without it the string would end
  // there, and offset 4, where the cup string starts, would fall outside the table.
  entry.table = std::string("\x1b[Z\0\x1b[%i%p1%d;%p2%dH\0", 20);
  return entry;
}

struct ParseCase {
  const char* note;
  Entry entry;
  std::optional<bool> addresses;
};

// GoogleTest finds this overload by argument type and shows the note when a case fails, instead of
// a dump of the object's bytes.
void PrintTo(const ParseCase& c, std::ostream* out) {
  *out << c.note;
}

class ParseTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, ReadsTheCursorAddressCapability) {
  EXPECT_EQ(entry_addresses_cursor(GetParam().entry.bytes()), GetParam().addresses);
}

// Works on its own copy. The lambdas passed in must capture nothing, or they would not convert to
// a function pointer.
Entry changed(Entry entry, void (*change)(Entry&)) {
  change(entry);
  return entry;
}

// The base entry is 90 bytes: numbers at 40, offsets at 46, and a 20-byte table at 70. A claimed
// table of 400 would need 470 bytes, and offset 30 is past the table's end, so neither is an
// entry. Ten strings are still a valid entry, one that merely lacks cup: false, not nullopt.
INSTANTIATE_TEST_SUITE_P(
    Entries, ParseTest,
    testing::Values(
        ParseCase{"cup present", with_cup(4), true},
        ParseCase{"cup absent", with_cup(kAbsent), false},
        ParseCase{"cup cancelled", with_cup(kCancelled), false},
        ParseCase{"32-bit numbers", changed(with_cup(4), [](Entry& e) { e.magic = 01036; }), true},
        ParseCase{"32-bit numbers, cup absent",
                  changed(with_cup(kAbsent), [](Entry& e) { e.magic = 01036; }), false},
        // 26 name bytes and 3 booleans: one pad byte before the numbers. Read one byte off
        // either way, cup's offset would lie beyond the table or be negative.
        ParseCase{"a pad byte before the numbers",
                  changed(with_cup(4), [](Entry& e) { e.booleans = 3; }), true},
        ParseCase{"fewer string capabilities than cup's number",
                  changed(with_cup(4), [](Entry& e) { e.strings.resize(10); }), false},
        ParseCase{"another magic number", changed(with_cup(4), [](Entry& e) { e.magic = 0x1234; }),
                  std::nullopt},
        ParseCase{"a table longer than the file",
                  changed(with_cup(4), [](Entry& e) { e.table_size = 400; }), std::nullopt},
        ParseCase{"cup beyond the table", with_cup(30), std::nullopt}));

TEST(ParseTest, ShortOrEmptyBytesAreNoEntry) {
  const std::vector<std::uint8_t> whole = with_cup(4).bytes();
  // Nothing at all, one byte less than the header, and an entry whose table lacks its last byte.
  for (const std::size_t size : {std::size_t{0}, std::size_t{11}, whole.size() - 1}) {
    EXPECT_EQ(entry_addresses_cursor(std::span(whole).first(size)), std::nullopt) << size;
  }
}

// The entries this machine has installed, read both ways: here and by the terminfo library's
// own tool. Skipped where the tool is missing.
TEST(ParseTest, AgreesWithInfocmpOnTheInstalledEntries) {
  if (std::system("infocmp -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no infocmp";
  int compared = 0;
  for (const char* root : {"/lib/terminfo", "/usr/share/terminfo"}) {
    DIR* top = ::opendir(root);
    if (top == nullptr) continue;
    while (const dirent* letter = ::readdir(top)) {
      // The limit is looked at between letter folders, so a folder once begun is read to its end
      // and the total may pass 150.
      if (letter->d_name[0] == '.' || compared >= 150) continue;
      const std::string folder = std::string(root) + "/" + letter->d_name;
      DIR* inner = ::opendir(folder.c_str());
      if (inner == nullptr) continue;
      while (const dirent* item = ::readdir(inner)) {
        const std::string name = item->d_name;
        // The name goes into a shell command inside single quotes, so names with quoting
        // characters are left out. The dot test also drops "." and "..".
        if (name[0] == '.' || name.find_first_of("'\\\"$`") != std::string::npos) continue;
        std::ifstream file(folder + "/" + name, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
        const std::optional<bool> mine = entry_addresses_cursor(bytes);
        const std::string command =
            "infocmp -1 -A '" + std::string(root) + "' '" + name + "' 2>/dev/null";
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string listing;
        char chunk[4096];
        while (const std::size_t got = std::fread(chunk, 1, sizeof chunk, pipe)) {
          listing.append(chunk, got);
        }
        ::pclose(pipe);
        if (listing.empty()) continue;  // not an entry the tool reads either
        // With -1 each capability has its own line after a tab; the tab keeps smcup= and rmcup=
        // from matching. A nullopt equals neither true nor false, so an entry that only the tool
        // can read fails here.
        EXPECT_EQ(mine, listing.find("\tcup=") != std::string::npos) << folder << "/" << name;
        ++compared;
      }
      ::closedir(inner);
    }
    ::closedir(top);
  }
  // Without this the test would pass having compared nothing.
  EXPECT_GT(compared, 0) << "no entry found to compare";
}

// A folder of entries for the search, removed at the end.
class SearchTest : public testing::Test {
 protected:
  void SetUp() override {
    // A writable array, since mkdtemp replaces the X's in place.
    char name[] = "/tmp/namelst-terminfo-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    root_ = name;
  }
  void TearDown() override {
    for (const std::string& path : made_) std::remove(path.c_str());
    // rmdir takes only empty folders: files go first, then folders in reverse order of creation,
    // so "first/g" goes before "first". A folder recorded twice just fails the second time.
    for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) ::rmdir(it->c_str());
    ::rmdir(root_.c_str());
  }

  std::string folder(const std::string& name) {
    const std::string path = root_ + "/" + name;
    ::mkdir(path.c_str(), 0700);
    folders_.push_back(path);
    return path;
  }
  void install(const std::string& base, const std::string& sub, const std::string& term,
               const Entry& entry) {
    // base must exist already, as mkdir makes one level only. If the subfolder is there from an
    // earlier install, the failed mkdir does no harm.
    const std::string dir = base + "/" + sub;
    ::mkdir(dir.c_str(), 0700);
    folders_.push_back(dir);
    const std::string path = dir + "/" + term;
    // Closed when install returns, so the bytes are on file before a search reads them.
    std::ofstream out(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes = entry.bytes();
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    made_.push_back(path);
  }

  std::string root_;
  std::vector<std::string> folders_;
  std::vector<std::string> made_;
};

// Both folders hold "glass" with opposite answers, and the lookup in second alone shows that its
// entry says yes. The no from first therefore ends the search. "nocup" is found only after the "n"
// subfolders have failed.
TEST_F(SearchTest, TheFirstEntryFoundDecides) {
  const std::string first = folder("first");
  const std::string second = folder("second");
  install(first, "g", "glass", with_cup(kAbsent));
  install(second, "g", "glass", with_cup(4));
  install(second, "a", "addressed", with_cup(4));
  install(second, "6e", "nocup", with_cup(kAbsent));  // the hexadecimal layout
  const TerminfoPlaces places{{first, second}};
  EXPECT_FALSE(can_address_cursor("glass", places));
  EXPECT_TRUE(can_address_cursor("glass", TerminfoPlaces{{second}}));
  EXPECT_TRUE(can_address_cursor("addressed", places));
  EXPECT_FALSE(can_address_cursor("nocup", places));
}

// The answer must come from the second folder: had the search stopped at the bad magic number, the
// fallback would have been yes.
TEST_F(SearchTest, AnUnreadableEntryIsPassedOver) {
  const std::string first = folder("first");
  const std::string second = folder("second");
  install(first, "g", "glass", changed(with_cup(4), [](Entry& e) { e.magic = 0; }));
  install(second, "g", "glass", with_cup(kAbsent));
  EXPECT_FALSE(can_address_cursor("glass", TerminfoPlaces{{first, second}}));
}

TEST_F(SearchTest, DumbNeverAndUnknownAlways) {
  const std::string only = folder("only");
  install(only, "d", "dumb", with_cup(4));  // the name alone decides
  const TerminfoPlaces places{{only}};
  EXPECT_FALSE(can_address_cursor("dumb", places));
  // An empty folder list: "dumb" is settled before any search.
  EXPECT_FALSE(can_address_cursor("dumb", TerminfoPlaces{}));
  // Nothing to go by: the terminal is taken to be one of today's.
  EXPECT_TRUE(can_address_cursor(nullptr, places));
  // An empty name has no first letter to pick a subfolder by, so it is answered before the search.
  EXPECT_TRUE(can_address_cursor("", places));
  EXPECT_TRUE(can_address_cursor("not-installed", places));
  EXPECT_TRUE(can_address_cursor("../only/d/dumb", places)) << "a name is no path";
}

}  // namespace
}  // namespace rt::platform
