/*
 * Checks the command tail, then either prints the error screen or runs scan_index and prints the
 * closing banner; both paths finish in end_program. A statement_check goes before the work it
 * covers, so an error report names the step that was running; moving a step without its check
 * would make the report name another one.
 */
#include "app/program.h"

#include "app/index_scan.h"
#include "app/statement.h"

namespace app {

namespace {

// One line naming this program and its authors.
constexpr std::string_view kAuthorCredit = "NAMELST, written by the namelst developers.";

}  // namespace

void program_entry(rt::Services& services) {
  rt::StrValue argument;
  rt::Single period_position = 0.0f;

  services.statement_check(flow(1));
  rt::assign(argument, services.command_tail());
  services.statement_check(flow(2));
  rt::trim_left_into(argument, argument);
  rt::trim_right_into(argument, argument);
  services.statement_check(flow(3));
  const bool is_empty = rt::equals(argument, "");
  // An empty argument skips the search, which leaves period_position at 0, so only the first of
  // the two messages below is printed.
  if (!is_empty) {
    services.statement_check(flow(4));
    // The position counts from 1, and 0 means no period: "abc.idx" gives 4, "data" gives 0.
    period_position = rt::to_single(rt::find_text(argument, "."));
    services.statement_check(flow(5));
  }
  if (is_empty || period_position != 0.0f) {
    services.statement_check(flow('E', 1));
    services.clear_screen();
    services.set_color(12, 0);
    services.print_text("ERROR ERROR ERROR");
    services.statement_check(flow('E', 2));
    services.print_text("");
    services.statement_check(flow('E', 3));
    if (rt::equals(argument, ""))
      services.print_text("You must include the filename to read from!");
    services.statement_check(flow('E', 4));
    if (period_position != 0.0f) {
      services.print_text("Invalid entry, do not include extension.  IDX is assumed!");
    }
    services.statement_check(flow('E', 5));
    services.print_text("");
    services.statement_check(flow('E', 6));
    services.print_text("Just a suggestion, but the Docs would probably help.");
    services.statement_check(flow('E', 7));
    services.print_text("");
    services.statement_check(flow('E', 8));
    services.set_color(15, 0);
    services.print_text("");
    services.statement_check(flow('E', 9));
    // Control must not come back from here, or the refused argument would go on to scan_index.
    services.end_program();
  }

  services.statement_check(flow('S', 1));
  // A failure inside the scan ends the run there, so the banner below marks an index read to its
  // end.
  scan_index(services, argument);
  services.statement_check(flow('B', 1));
  services.print_text("...all done...");
  services.statement_check(flow('B', 2));
  services.print_text("");
  services.statement_check(flow('B', 3));
  services.print_text(kAuthorCredit);
  services.statement_check(flow('B', 4));
  services.print_text("If you paid for this program...you paid too much!  Demand your money back!");
  services.statement_check(flow('B', 5));
  services.print_text("");
  services.statement_check(flow('B', 6));
  services.end_program();
}

}  // namespace app
