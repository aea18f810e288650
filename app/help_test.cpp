// Only the whole argument "--help" or "--version" is answered; everything else is a base name.
#include "app/help.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace app {
namespace {

std::optional<std::string_view> answer(const std::vector<const char*>& arguments) {
  return help_or_version(arguments);
}

TEST(HelpTest, TheWholeArgumentHelpGivesTheUsage) {
  const auto text = answer({"--help"});
  ASSERT_TRUE(text.has_value());
  EXPECT_TRUE(text->starts_with("Usage: namelst BASE\n")) << *text;
  EXPECT_TRUE(text->ends_with("\n"));
  EXPECT_NE(text->find("--version"), std::string_view::npos);
}

TEST(HelpTest, TheWholeArgumentVersionGivesNameAndVersion) {
  EXPECT_EQ(answer({"--version"}), std::string("namelst ") + NAMELST_VERSION + "\n");
}

TEST(HelpTest, AnythingElseIsABaseName) {
  const std::vector<std::vector<const char*>> cases = {
      {},                 // no argument: the error screen
      {"-h"},             // no short form
      {"--HELP"},         // letter case counts here
      {"--Version"},      //
      {" --help"},        // a blank is part of the argument
      {"--help "},        //
      {"--help", "x"},    // two arguments are joined into one base name
      {"--version", ""},  //
      {"--help=all"},     //
      {"--"},             //
      {"data"},           //
  };
  for (const auto& arguments : cases) {
    std::string note;
    for (const char* a : arguments) note += std::string("[") + a + "]";
    EXPECT_FALSE(answer(arguments).has_value()) << note;
  }
}

}  // namespace
}  // namespace app
