// Tables: rows written as a pipe table and parsed again give the rows back
// (padded to the widest row), and every row or column operation on them
// leaves rows of one width or a refusal. And a table whose lines begin and
// end in the ways people write them (comments with bars, inline HTML,
// escaped bars, no outer bars) keeps every row, with the cells each command
// leaves, through every grid edit and row and column command.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>

#include "engine/mdparser.hpp"
#include "fuzz_check.hpp"
#include "panel/table_text.hpp"
#include "support/table_rewrite_check.hpp"
#include "text/whitespace.hpp"

using namespace velmora;

namespace {

// Cell text the pipe-table format carries as it stands: no pipe, no line
// break, no comment opener, and no hyphen or colon (a row of those would be
// read as the separator line).
std::u32string cell(FuzzedDataProvider& in) {
  static constexpr std::u32string_view ALPHABET = U"ab Z09 .,*_#>!()[]{}'\"\u00e9\u00a0\u4e2d\U0001F600";
  std::u32string out;
  for (std::size_t k = in.ConsumeIntegralInRange<std::size_t>(0, 6); k > 0; --k)
    out += ALPHABET[in.ConsumeIntegralInRange<std::size_t>(0, ALPHABET.size() - 1)];
  return std::u32string(text::trim(out));
}

// A table document: each line's cells between a chosen beginning and end.
std::u32string written_table(FuzzedDataProvider& in) {
  static constexpr std::u32string_view BEGINNINGS[] = {U"| ", U"", U"<!-- a | b --> ", U"<!-- a | b --> | ", U"  |"};
  static constexpr std::u32string_view ENDINGS[] = {U" |", U"", U" <!-- ask | Bob -->", U" | <!-- ask | Bob -->",
                                                    U" <!-- note -->", U" \\|", U" <em>|</em>", U"||"};
  static constexpr std::u32string_view CELLS[] = {U"<!-- c | d -->", U"", U"x <!-- e -->"};
  const auto pick = [&in](const auto& list) { return list[in.ConsumeIntegralInRange<std::size_t>(0, std::size(list) - 1)]; };
  const std::size_t lines = in.ConsumeIntegralInRange<std::size_t>(2, 5);
  const std::size_t width = in.ConsumeIntegralInRange<std::size_t>(2, 4);
  std::u32string out = U"Intro\n\n";
  for (std::size_t i = 0; i < lines; ++i) {
    const std::size_t cells = i == 1 ? width : in.ConsumeIntegralInRange<std::size_t>(2, 5);
    out += pick(BEGINNINGS);
    for (std::size_t k = 0; k < cells; ++k) {
      if (k) out += U" | ";
      out += i == 1 ? U"---" : in.ConsumeBool() ? std::u32string(pick(CELLS)) : cell(in);
    }
    // The separator line stays one: no ending that adds a cell to it.
    out += i == 1 ? pick(std::array{U" |", U"", U" <!-- ask | Bob -->", U"||"}) : pick(ENDINGS);
    out += U'\n';
  }
  return out + U"\nAfter\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  if (in.ConsumeBool()) {
    const std::u32string text = written_table(in);
    // One command in sixteen, from a place the input chooses, keeps a run quick.
    std::size_t count = in.ConsumeIntegralInRange<std::size_t>(0, 15);
    const std::string failed = testing::table_check::check_every_command(text, [&count] { return count++ % 16 == 0; });
    if (!failed.empty()) std::fprintf(stderr, "%s\n", failed.c_str());
    FUZZ_CHECK(failed.empty());
    return 0;
  }
  table_rows rows(in.ConsumeIntegralInRange<std::size_t>(1, 5));
  for (auto& row : rows) {
    row.resize(in.ConsumeIntegralInRange<std::size_t>(0, 5));
    for (auto& c : row) c = cell(in);
  }
  std::size_t width = 0;
  for (const auto& row : rows) width = std::max(width, row.size());

  const std::u32string markdown = panel::table_markdown(rows);
  // One column is no pipe table to the parser; only wider tables read back.
  if (width >= 2) {
    const mdparser parser(markdown);
    FUZZ_CHECK(!parser.objects.empty() && parser.objects.front().type == "table");
    const shared_rows* raw = parser.objects.front().extra.rows(extra_key::raw_rows);
    FUZZ_CHECK(raw != nullptr);
    table_rows expected = rows;
    for (auto& row : expected) row.resize(width);
    FUZZ_CHECK(*raw == expected);
  }

  const auto& ops = in.ConsumeBool() ? panel::COLUMN_OPERATIONS : panel::ROW_OPERATIONS;
  const char* key = ops[in.ConsumeIntegralInRange<std::size_t>(0, ops.size() - 1)].key;
  const panel::cell_pos at{in.ConsumeIntegralInRange<int>(-1, 6), in.ConsumeIntegralInRange<int>(-1, 6)};
  const auto result = panel::apply_table_operation(rows, key, at);
  if (const auto* changed = std::get_if<table_rows>(&result)) {
    for (const auto& row : *changed) FUZZ_CHECK(row.size() == changed->front().size());
    (void)panel::table_markdown(*changed);
  } else {
    FUZZ_CHECK(!std::get<std::u32string>(result).empty());
  }
  return 0;
}
