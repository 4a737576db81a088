// The tab's context menu as plain data: which entries it shows for the mode
// and whether the cursor is in a table, and which operation each one runs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora::panel {

enum class menu_command {
  separator,
  submenu,
  insert_heading,  // argument: level
  insert_list,     // argument: 1 for numbered
  insert_link,
  insert_quote,
  insert_code_block,
  design_table,
  open_table_view,
  table_operation,  // operation key
};

struct menu_entry {
  std::string label;  // UTF-8, accelerator after a tab
  menu_command command = menu_command::separator;
  int argument = 0;
  std::string operation;            // for table_operation
  std::vector<menu_entry> entries;  // for submenu
};

std::vector<menu_entry> context_menu_model(bool readonly, bool in_table);

}  // namespace velmora::panel
