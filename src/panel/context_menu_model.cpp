// The context menu's entries for each situation.
#include "panel/context_menu_model.hpp"

#include "panel/table_text.hpp"

namespace velmora::panel {
namespace {

// Builds an entry with no operation key and no submenu entries; the argument defaults to 0 for
// commands that take none.
menu_entry item(std::string label, menu_command c, int argument = 0) {
  return {std::move(label), c, argument, {}, {}};
}

// Holds one table_operation entry for each of the seven operations given, each keeping its label
// and key; the submenu entry itself carries no argument.
menu_entry table_submenu(const char* label, const std::array<table_operation_entry, 7>& ops) {
  menu_entry sub{label, menu_command::submenu, 0, {}, {}};
  for (const auto& op : ops) sub.entries.push_back({op.label, menu_command::table_operation, 0, op.key, {}});
  return sub;
}

}  // namespace

// The editing entries come only outside readonly mode and the table entries only when in_table, so
// a readonly caret outside a table gets an empty menu.
std::vector<menu_entry> context_menu_model(bool readonly, bool in_table) {
  std::vector<menu_entry> menu;
  if (!readonly) {
    menu.push_back(item("Insert Heading level 1", menu_command::insert_heading, 1));
    menu.push_back(item("Insert Heading level 2", menu_command::insert_heading, 2));
    menu.push_back(item("Insert Bullet list", menu_command::insert_list, 0));
    menu.push_back(item("Insert Numbered list", menu_command::insert_list, 1));
    menu.push_back(item("Insert Link", menu_command::insert_link));
    menu.push_back(item("Insert Block quote", menu_command::insert_quote));
    menu.push_back(item("Insert Code block", menu_command::insert_code_block));
    menu.push_back(item("Design new table", menu_command::design_table));
  }
  if (in_table) {
    // The separator goes in only after editing entries, so a readonly menu in a table starts with
    // the table editor entry.
    if (!menu.empty()) menu.push_back(item("", menu_command::separator));
    menu.push_back(item("Open table editor\tCtrl+Alt+T", menu_command::open_table_view));
    menu.push_back(table_submenu("Columns", COLUMN_OPERATIONS));
    menu.push_back(table_submenu("Rows", ROW_OPERATIONS));
  }
  return menu;
}

}  // namespace velmora::panel
