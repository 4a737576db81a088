// The key table, link classification, context menu model and state record
// conversions without a display.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "panel/context_menu_model.hpp"
#include "panel/key_dispatch.hpp"
#include "panel/link_target.hpp"
#include "panel/state_record.hpp"

using namespace velmora::panel;
using json = nlohmann::ordered_json;

namespace {

enum mods : unsigned { none = 0, C = 1, S = 2, A = 4 };

// Builds a key press from independent modifier bits. For example, C | S is 3, which sets ctrl and
// shift and leaves alt off. The named_key default of other marks a press that is identified by its
// code and character rather than by a named key.
key_input key(int code, unsigned m = none, char32_t ch = 0, named_key k = named_key::other) {
  key_input in;
  in.key = k;
  in.code = code;
  in.ch = ch;
  in.ctrl = (m & C) != 0;
  in.shift = (m & S) != 0;
  in.alt = (m & A) != 0;
  return in;
}
// Both the code and the character are the letter itself, as given. So letter('F', C) carries code
// 70 and character U'F', and the table uses this to show that case does not change a binding.
key_input letter(char c, unsigned m = none) { return key(c, m, static_cast<char32_t>(c)); }
// Code 1000 and character 0 stand for no printable key, so only the named key and the modifiers
// can select a binding.
key_input named(named_key k, unsigned m = none) { return key(1000, m, 0, k); }

key_action act(key_command c, bool flag = false, int level = 0) { return command(c, flag, level); }
key_action nav(std::string_view kind, bool back = false, int level = 0) { return navigation(kind, back, level); }
key_action moved(int r, int c) { return table_step(r, c); }
// A default-built action is what dispatch_key gives when it leaves the key to the control or the
// menu bar.
const key_action PASS{};

}  // namespace

TEST(KeyDispatch, TableOfBindingsInOrder) {
  // readonly true puts dispatch_key in reader mode and false in editor mode. kind is the type of
  // the object under the caret, and only some reader bindings look at it.
  struct kcase {
    const char* what;
    key_input in;
    bool readonly;
    std::string_view kind;
    key_action want;
  };
  using K = key_command;
  // The cases pin down several rules. Ctrl with a digit from 1 to 6 asks for that heading level
  // and Ctrl+7 passes. Reader letters navigate, with Shift reversing direction. Alt with a
  // character stays with the menu bar. Enter acts only on a link, a table cell or a table.
  const std::vector<kcase> cases = {
      // Both modes; untested modifiers do not matter.
      {"Ctrl+F", letter('F', C), false, "", act(K::find_dialog)},
      {"Ctrl+Shift+f", letter('f', C | S), true, "", act(K::find_dialog)},
      {"F3", named(named_key::f3), true, "", act(K::find_next, false)},
      {"Shift+F3", named(named_key::f3, S), false, "", act(K::find_next, true)},
      {"Ctrl+F7", named(named_key::f7, C), false, "", act(K::outline)},
      {"Ctrl+Shift+F7", named(named_key::f7, C | S), true, "", act(K::outline)},
      {"F7", named(named_key::f7), true, "", act(K::spellcheck)},
      {"Shift+F7", named(named_key::f7, S), false, "", act(K::spellcheck)},
      {"Ctrl+Shift+E", letter('E', C | S), false, "", act(K::toggle_mode)},
      {"Ctrl+e reader", letter('e', C), true, "link", act(K::toggle_mode)},
      // Editor.
      {"Ctrl+1", letter('1', C), false, "", act(K::insert_heading, false, 1)},
      {"Ctrl+6", letter('6', C), false, "", act(K::insert_heading, false, 6)},
      {"Ctrl+7", letter('7', C), false, "", PASS},
      {"Ctrl+Alt+1", letter('1', C | A), false, "", PASS},
      {"1", letter('1'), false, "", PASS},
      {"Ctrl+L", letter('L', C), false, "", act(K::insert_list, false)},
      {"Ctrl+Shift+L", letter('L', C | S), false, "", act(K::insert_list, true)},
      {"Ctrl+Alt+L", letter('L', C | A), false, "", PASS},
      {"Ctrl+K", letter('k', C), false, "", act(K::insert_link)},
      {"Ctrl+Q", letter('Q', C), false, "", act(K::insert_quote)},
      {"Ctrl+Alt+T editor", letter('T', C | A), false, "", act(K::table_view)},
      {"Enter editor", named(named_key::enter), false, "link", PASS},
      {"Alt+Right editor", named(named_key::right, A), false, "", PASS},
      {"h editor", letter('h'), false, "", PASS},
      {"Ctrl+B editor", letter('B', C), false, "", PASS},
      // Reader.
      {"Ctrl+Alt+T reader", letter('t', C | A), true, "", act(K::table_view)},
      {"Enter on link", named(named_key::enter), true, "link", act(K::activate_link)},
      {"Enter on cell", named(named_key::enter), true, "table_cell", act(K::move_table_cell, false)},
      {"Shift+Enter on table", named(named_key::enter, S), true, "table", act(K::move_table_cell, true)},
      {"Enter on paragraph", named(named_key::enter), true, "paragraph", PASS},
      {"Enter nowhere", named(named_key::enter), true, "", PASS},
      {"Alt+Right", named(named_key::right, A), true, "", moved(0, 1)},
      {"Alt+Left", named(named_key::left, A), true, "", moved(0, -1)},
      {"Alt+Down", named(named_key::down, A), true, "", moved(1, 0)},
      {"Alt+Up", named(named_key::up, A | S), true, "", moved(-1, 0)},
      {"Alt+Ctrl+Right", named(named_key::right, A | C), true, "", PASS},
      {"H", letter('H'), true, "", nav("heading")},
      {"Shift+H", letter('H', S), true, "", nav("heading", true)},
      // Alt with a character is the menu bar's (Alt+I the Insert menu).
      {"Alt+H", letter('H', A), true, "", PASS},
      {"Alt+I", letter('i', A), true, "", PASS},
      {"Alt+Shift+T", letter('T', A | S), true, "table", PASS},
      {"Alt+Enter on link", named(named_key::enter, A), true, "link", act(K::activate_link)},
      {"Ctrl+Alt+H", letter('H', C | A), true, "", nav("heading")},
      {"Ctrl+H", letter('H', C), true, "", nav("heading")},
      {"3", letter('3'), true, "", nav("heading", false, 3)},
      {"7", letter('7'), true, "", PASS},
      {"l", letter('l'), true, "", nav("list")},
      {"Ctrl+L reader", letter('L', C), true, "", nav("olist")},
      {"c", letter('c'), true, "", nav("code")},
      {"q", letter('Q'), true, "", nav("quote")},
      {"b", letter('b'), true, "", nav("bold")},
      {"Shift+B", letter('B', S), true, "", nav("bold", true)},
      {"i", letter('i'), true, "", nav("italic")},
      {"k", letter('K'), true, "", nav("link")},
      {",", key(',', none, U','), true, "", act(K::container_jump, false)},
      {"Shift+<", key('<', S, U'<'), true, "", act(K::container_jump, true)},
      {"< alone", key('<', none, U'<'), true, "", PASS},
      {"r", letter('r'), true, "", act(K::read_current)},
      {"Ctrl+R", letter('R', C), true, "", act(K::read_current)},
      {"F5", named(named_key::other), true, "", PASS},
      {"x", letter('x'), true, "", PASS},
      // The menu keeps these in reader mode.
      {"Ctrl+B reader", letter('B', C), true, "", PASS},
      {"Ctrl+Shift+B reader", letter('B', C | S), true, "", PASS},
      {"Ctrl+Shift+R reader", letter('R', C | S), true, "", PASS},
  };
  // The commands are compared on their own first, so a failure names the wrong command before the
  // whole action is compared.
  for (const auto& c : cases) {
    const key_action got = dispatch_key(c.in, c.readonly, c.kind);
    EXPECT_EQ(got.command, c.want.command) << c.what;
    EXPECT_EQ(got, c.want) << c.what;
  }
  // Shift+T with no object kind still fills in kind "table" and sets the flag, so the fields are
  // checked one by one here rather than in the table.
  key_action t = dispatch_key(letter('T', S), true, "");
  EXPECT_EQ(t.command, key_command::table_navigate);
  EXPECT_EQ(t.kind, "table");
  EXPECT_TRUE(t.flag);
}

TEST(LinkTargets, OnlyWebAndMailAddressesLaunch) {
  struct lcase {
    std::u32string raw;
    link_verdict verdict;
    std::u32string target;
  };
  // Surrounding spaces, tabs and no-break spaces are trimmed, and a raw string of only those
  // counts as empty. Only http and https, in any case, and mailto launch. Inner spaces stay in the
  // target, and every refused link keeps its raw text as the target.
  for (const auto& c : std::vector<lcase>{
           {U"", link_verdict::empty, U""},
           {U" \t\u00a0 ", link_verdict::empty, U""},
           {U" https://x.org/a b ", link_verdict::launch, U"https://x.org/a b"},
           {U"HTTP://X.ORG", link_verdict::launch, U"HTTP://X.ORG"},
           {U"mailto:me@x.org", link_verdict::launch, U"mailto:me@x.org"},
           {U"ftp://x.org", link_verdict::refused, U"ftp://x.org"},
           {U"file:///etc/passwd", link_verdict::refused, U"file:///etc/passwd"},
           {U"docs/a.md", link_verdict::refused, U"docs/a.md"},
           {U"#top", link_verdict::refused, U"#top"},
           {U":http", link_verdict::refused, U":http"},
           {U"ht tp://x", link_verdict::refused, U"ht tp://x"},
           {U"javascript:alert(1)", link_verdict::refused, U"javascript:alert(1)"},
       }) {
    const link_decision d = classify_link(c.raw);
    EXPECT_EQ(d.verdict, c.verdict) << std::string(c.raw.begin(), c.raw.end());
    EXPECT_EQ(d.target, c.target);
  }
  // The scheme is the part before the colon, and '+', '.', '-' and digits may follow its first
  // character. A non-ASCII first character gives no scheme at all.
  EXPECT_EQ(url_scheme(U"svn+ssh.1-x:y"), U"svn+ssh.1-x");
  EXPECT_EQ(url_scheme(U"é:x"), U"");
}

TEST(ContextMenuModel, EntriesForEachSituation) {
  // Flattens a menu to its top-level labels, writing "-" for each separator so the expected lists
  // stay readable.
  auto top = [](const std::vector<menu_entry>& m) {
    std::vector<std::string> out;
    for (const auto& e : m) out.push_back(e.command == menu_command::separator ? "-" : e.label);
    return out;
  };
  const std::vector<std::string> inserts{"Insert Heading level 1", "Insert Heading level 2", "Insert Bullet list",
                                         "Insert Numbered list",   "Insert Link",            "Insert Block quote",
                                         "Insert Code block",      "Design new table"};
  // The two arguments are reader mode and whether the caret is in a table. The editor outside a
  // table gets only the eight insert entries. The reader in a table gets only the table entries.
  // The reader outside a table gets no menu.
  EXPECT_EQ(top(context_menu_model(false, false)), inserts);
  auto with_table = inserts;
  for (const char* s : {"-", "Open table editor\tCtrl+Alt+T", "Columns", "Rows"}) with_table.push_back(s);
  const auto editor_table = context_menu_model(false, true);
  EXPECT_EQ(top(editor_table), with_table);
  EXPECT_EQ(top(context_menu_model(true, true)),
            (std::vector<std::string>{"Open table editor\tCtrl+Alt+T", "Columns", "Rows"}));
  EXPECT_TRUE(context_menu_model(true, false).empty());

  // The list entries carry an ordered flag in argument, and the second heading entry carries its
  // level, 2.
  EXPECT_EQ(editor_table[2].argument, 0);  // bullet list: not ordered
  EXPECT_EQ(editor_table[3].argument, 1);  // numbered list
  EXPECT_EQ(editor_table[1].argument, 2);
  // With eight inserts at 0 to 7 and the separator at 8, the table editor sits at 9, Columns at 10
  // and Rows at 11.
  const auto& columns = editor_table[10].entries;
  const auto& rows = editor_table[11].entries;
  ASSERT_EQ(columns.size(), 7u);
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(columns[0].label, "Insert column at far left");
  EXPECT_EQ(columns[0].operation, "insert_col_far_left");
  EXPECT_EQ(columns[6].operation, "delete_col_right");
  EXPECT_EQ(rows[0].operation, "insert_row_far_top");
  EXPECT_EQ(rows[6].label, "Delete row below current");
  EXPECT_EQ(rows[6].operation, "delete_row_below");
}

// The keys come out in a fixed order. Texts that are not set, here path and file, are written as
// null, and é stays as raw UTF-8 in the dump.
TEST(StateRecord, KeysInOrderWithNullForAbsentTexts) {
  tab_state st;
  st.content = U"é\n";
  st.untitled_name = U"Untitled 1";
  st.editor_position = 2;
  st.reader_source_position = 1;
  st.source_url = U"https://x.org/a.md";
  EXPECT_EQ(state_record(st).dump(),
            R"({"path":null,"source_url":"https://x.org/a.md","content":"é\n","changed":false,)"
            R"("readonly":false,"editor_position":2,"reader_source_position":1,"untitled_name":"Untitled 1","file":null})");
}

TEST(StateRecord, StoredValuesAsTruthAndWholeNumbers) {
  // Null, false, zero, empty strings, empty arrays and empty objects count as false. Any other
  // value is true, including -3, the string "no" and the largest unsigned number.
  for (const auto& [v, want] : std::vector<std::pair<json, bool>>{
           {nullptr, false}, {false, false}, {true, true}, {0, false}, {-3, true}, {0.0, false},
           {0.5, true}, {"", false}, {"no", true}, {json::array(), false}, {json::array({0}), true},
           {json::object(), false}, {18446744073709551615u, true}})
    EXPECT_EQ(truthy(v), want) << v.dump();

  constexpr auto MAX = std::numeric_limits<std::int64_t>::max();
  constexpr auto MIN = std::numeric_limits<std::int64_t>::min();
  // Numbers are truncated toward zero, so 12.9 gives 12 and -12.9 gives -12. Strings are read
  // after trimming whitespace and allow a sign. Booleans give 1 and 0. Anything beyond the int64
  // range, infinity included, saturates at MAX or MIN.
  for (const auto& [v, want] : std::vector<std::pair<json, std::int64_t>>{
           {12, 12}, {-4, -4}, {12.9, 12}, {-12.9, -12}, {"12", 12}, {" \t+12\n", 12}, {"-7", -7},
           {true, 1}, {false, 0}, {18446744073709551615u, MAX}, {1e300, MAX}, {-1e300, MIN},
           {std::numeric_limits<double>::infinity(), MAX}, {"99999999999999999999999", MAX},
           {"-99999999999999999999999", MIN}, {"-9223372036854775808", MIN}, {"9223372036854775807", MAX}})
    EXPECT_EQ(whole_number(v), want) << v.dump();

  // Values with no single whole number throw: null, containers, a fractional or spaced string, an
  // empty string, a lone sign and NaN.
  for (const json& bad : {json(nullptr), json::array({1}), json::object(), json("12.5"), json("1 2"),
                          json("twelve"), json(""), json("+"), json(std::nan(""))})
    EXPECT_THROW(whole_number(bad), std::invalid_argument) << bad.dump();

  // clamp_position keeps a stored position between 0 and the given limit, so any negative value
  // gives 0.
  EXPECT_EQ(clamp_position(MIN, 10), 0u);
  EXPECT_EQ(clamp_position(-1, 10), 0u);
  EXPECT_EQ(clamp_position(4, 10), 4u);
  EXPECT_EQ(clamp_position(MAX, 10), 10u);
}
