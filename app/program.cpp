#include "app/program.h"

#include "app/index_scan.h"
#include "app/statement.h"

namespace app {

namespace {

// One line naming this program and its authors.
constexpr std::string_view kAuthorCredit = "NAMELST, written by the namelst developers.";

}  // namespace

void program_entry(rt::Services& rt) {
  rt::StrValue argument;
  rt::Single period_position = 0.0f;

  rt.statement_check(flow(1));
  rt::assign(argument, rt.command_tail());
  rt.statement_check(flow(2));
  rt::trim_left_into(argument, argument);
  rt::trim_right_into(argument, argument);
  rt.statement_check(flow(3));
  const bool is_empty = rt::equals(argument, "");
  if (!is_empty) {
    rt.statement_check(flow(4));
    period_position = rt::to_single(rt::find_text(argument, "."));
    rt.statement_check(flow(5));
  }
  if (is_empty || period_position != 0.0f) {
    rt.statement_check(flow('E', 1));
    rt.clear_screen();
    rt.set_color(12, 0);
    rt.print_text("ERROR ERROR ERROR");
    rt.statement_check(flow('E', 2));
    rt.print_text("");
    rt.statement_check(flow('E', 3));
    if (rt::equals(argument, "")) rt.print_text("You must include the filename to read from!");
    rt.statement_check(flow('E', 4));
    if (period_position != 0.0f) {
      rt.print_text("Invalid entry, do not include extension.  IDX is assumed!");
    }
    rt.statement_check(flow('E', 5));
    rt.print_text("");
    rt.statement_check(flow('E', 6));
    rt.print_text("Just a suggestion, but the Docs would probably help.");
    rt.statement_check(flow('E', 7));
    rt.print_text("");
    rt.statement_check(flow('E', 8));
    rt.set_color(15, 0);
    rt.print_text("");
    rt.statement_check(flow('E', 9));
    rt.end_program();
  }

  rt.statement_check(flow('S', 1));
  scan_index(rt, argument);
  rt.statement_check(flow('B', 1));
  rt.print_text("...all done...");
  rt.statement_check(flow('B', 2));
  rt.print_text("");
  rt.statement_check(flow('B', 3));
  rt.print_text(kAuthorCredit);
  rt.statement_check(flow('B', 4));
  rt.print_text("If you paid for this program...you paid too much!  Demand your money back!");
  rt.statement_check(flow('B', 5));
  rt.print_text("");
  rt.statement_check(flow('B', 6));
  rt.end_program();
}

}  // namespace app
