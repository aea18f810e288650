#include "app/index_scan.h"

#include "app/statement.h"

namespace app {

namespace {

constexpr int kIndexChannel = 1;
constexpr int kListChannel = 2;
constexpr rt::Single kFullName = 8.0f;  // names this long carry no end mark

}  // namespace

void scan_index(rt::Services& services, const rt::StrValue& argument) {
  // The scan's variables live for the whole scan, so their room is reused from line to line.
  rt::StrValue index_name;
  rt::StrValue current_line;
  rt::StrValue line_head;
  rt::StrValue name_field;
  rt::StrValue list_line;
  rt::Single lines_read = 0.0f;
  rt::Single lines_written = 0.0f;
  rt::Single cut_length = 0.0f;
  rt::Single name_length = 0.0f;

  services.statement_check(scan('S', 1));
  rt::concat_into(index_name, argument, ".idx");
  services.statement_check(scan('S', 2));
  services.clear_screen();
  services.statement_check(scan('S', 3));
  services.open_input(index_name, kIndexChannel);
  services.statement_check(scan('S', 4));
  services.open_output("name.lst", kListChannel);
  services.statement_check(scan('S', 5));
  services.locate(5, 5);
  services.print_text("Reading line:  ");
  services.statement_check(scan('S', 6));
  services.locate(7, 5);
  services.print_text("Written to Name.Lst:");
  services.statement_check(scan('S', 7));
  lines_read = 0.0f;
  services.statement_check(scan('S', 8));
  lines_written = 0.0f;

  for (;;) {
    services.statement_check(scan('L', 1));
    if (services.at_end(kIndexChannel) != 0) return;
    services.statement_check(scan('L', 2));
    services.read_line_into(kIndexChannel, current_line);
    services.statement_check(scan('L', 3));
    lines_read = rt::single_add(lines_read, 1.0f);
    services.locate(5, 32);
    services.print_number(lines_read);
    services.statement_check(scan('L', 4));
    rt::to_lower_into(current_line, current_line);
    services.statement_check(scan('L', 5));
    rt::trim_left_into(current_line, current_line);
    rt::trim_right_into(current_line, current_line);
    services.statement_check(scan('L', 6));
    rt::left_part_into(line_head, current_line, 2);
    services.statement_check(scan('L', 7));
    rt::trim_left_into(line_head, line_head);
    rt::trim_right_into(line_head, line_head);
    services.statement_check(scan('L', 8));
    if (rt::equals(line_head, ";;")) continue;  // a comment line
    services.statement_check(scan('L', 9));
    if (rt::equals(line_head, "")) continue;  // a blank line
    services.statement_check(scan('L', 10));
    cut_length = rt::to_single(rt::find_text(current_line, ","));
    services.statement_check(scan('L', 11));
    cut_length = rt::single_sub(cut_length, 1.0f);
    services.statement_check(scan('L', 12));
    rt::left_part_into(name_field, current_line, rt::round_to_int(cut_length));
    services.statement_check(scan('L', 13));
    lines_written = rt::single_add(lines_written, 1.0f);
    services.locate(7, 32);
    services.print_number(lines_written);
    services.statement_check(scan('L', 14));
    name_length = rt::to_single(rt::length_of(name_field));
    services.statement_check(scan('L', 15));
    if (name_length < kFullName) rt::concat_into(list_line, name_field, "~");
    services.statement_check(scan('L', 16));
    // A name of eight characters stands alone; a longer one is written whole, without the end
    // mark, so that every data line gives its own name rather than a stale or empty line.
    if (name_length >= kFullName) rt::assign(list_line, name_field);
    services.statement_check(scan('L', 17));
    services.write_line(kListChannel, list_line);
  }
}

}  // namespace app
