// Which of the tab's commands a key runs, as a plain function of the key, the
// mode and the reader object under the caret. The panel maps the toolkit's
// key event in and runs the command that comes out.
#pragma once

#include <string>
#include <string_view>

namespace velmora::panel {

// The keys that are bound by their key code rather than by their character.
enum class named_key { other, f3, f7, enter, right, left, down, up };

struct key_input {
  named_key key = named_key::other;
  int code = 0;           // the key code (letters as capitals or small letters, digits)
  char32_t ch = 0;        // the key's character, 0 when it has none
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
};

enum class key_command {
  pass,             // not bound: the control (or the menu bar) gets the key
  find_dialog,
  find_next,        // flag: backwards
  outline,
  spellcheck,
  toggle_mode,
  insert_heading,   // level
  insert_list,      // flag: ordered
  insert_link,
  insert_quote,
  table_view,
  activate_link,
  move_table_cell,  // flag: backwards
  table_move,       // row_delta, col_delta
  navigate,         // kind, level, flag: backwards
  container_jump,   // flag: to the start
  table_navigate,   // resets the table cursor, then navigates; flag: backwards
  read_current,
};

struct key_action {
  key_command command = key_command::pass;
  bool flag = false;
  int level = 0;
  int row_delta = 0;
  int col_delta = 0;
  std::string_view kind;
  bool operator==(const key_action&) const = default;
};

inline key_action command(key_command c, bool flag = false, int level = 0) {
  key_action a;
  a.command = c;
  a.flag = flag;
  a.level = level;
  return a;
}

// Moves to the next (or with `backwards` the previous) reader object of a kind.
inline key_action navigation(std::string_view kind, bool backwards = false, int level = 0) {
  key_action a = command(key_command::navigate, backwards, level);
  a.kind = kind;
  return a;
}

inline key_action table_step(int row_delta, int col_delta) {
  key_action a = command(key_command::table_move);
  a.row_delta = row_delta;
  a.col_delta = col_delta;
  return a;
}

// `object_kind` is the kind of the innermost reader object at the reader
// caret (empty when there is none); it is read in reader mode only.
key_action dispatch_key(const key_input& key, bool readonly, std::string_view object_kind);

}  // namespace velmora::panel
