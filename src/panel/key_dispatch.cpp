// The tab's key table: shared keys, editor keys, reader keys, in the order in
// which they are tried; the first that fits wins.
#include "panel/key_dispatch.hpp"

namespace velmora::panel {
namespace {

bool is_letter(int code, char capital) { return code == capital || code == capital + ('a' - 'A'); }

char32_t lower(char32_t c) {
  // Quick keys are ASCII letters; other characters compare as they are.
  return c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c;
}

}  // namespace

key_action dispatch_key(const key_input& k, bool readonly, std::string_view object_kind) {
  if (k.ctrl && is_letter(k.code, 'F')) return command(key_command::find_dialog);
  if (k.key == named_key::f3) return command(key_command::find_next, k.shift);
  if (k.key == named_key::f7) return command(k.ctrl ? key_command::outline : key_command::spellcheck);
  if (k.ctrl && is_letter(k.code, 'E')) return command(key_command::toggle_mode);

  if (!readonly) {
    if (k.ctrl && !k.alt) {
      if (k.code >= '1' && k.code <= '6') return command(key_command::insert_heading, false, k.code - '0');
      if (is_letter(k.code, 'L')) return command(key_command::insert_list, k.shift);
      if (is_letter(k.code, 'K')) return command(key_command::insert_link);
      if (is_letter(k.code, 'Q')) return command(key_command::insert_quote);
    }
    if (k.ctrl && k.alt && is_letter(k.code, 'T')) return command(key_command::table_view);
    return {};
  }

  if (k.ctrl && k.alt && is_letter(k.code, 'T')) return command(key_command::table_view);
  if (k.key == named_key::enter) {
    if (object_kind == "link") return command(key_command::activate_link);
    if (object_kind == "table" || object_kind == "table_cell") return command(key_command::move_table_cell, k.shift);
  }
  if (k.alt && !k.ctrl) {
    switch (k.key) {
      case named_key::right: return table_step(0, 1);
      case named_key::left: return table_step(0, -1);
      case named_key::down: return table_step(1, 0);
      case named_key::up: return table_step(-1, 0);
      default: break;
    }
    // Alt with any other key opens a menu (Alt+I the Insert menu) or runs a
    // dialog's access key: it is never a quick key.
    return {};
  }

  if (k.ch == 0) return {};
  const char32_t ch = lower(k.ch);
  // The window's menu keeps these in reader mode: add bookmark (Ctrl+B), the
  // bookmarks list (Ctrl+Shift+B) and reading the whole document (Ctrl+Shift+R).
  if (k.ctrl && (ch == U'b' || (k.shift && ch == U'r'))) return {};
  const bool back = k.shift;
  if (ch == U'h') return navigation("heading", back);
  if (k.ch >= U'1' && k.ch <= U'6') return navigation("heading", back, static_cast<int>(k.ch - U'0'));
  if (ch == U'l') return navigation(k.ctrl ? "olist" : "list", back);
  if (ch == U'c') return navigation("code", back);
  if (ch == U'q') return navigation("quote", back);
  if (ch == U'b') return navigation("bold", back);
  if (ch == U'i') return navigation("italic", back);
  if (ch == U'k') return navigation("link", back);
  if (k.ch == U',' || (k.ch == U'<' && k.shift)) return command(key_command::container_jump, k.shift);
  if (ch == U't') {
    key_action a = navigation("table", back);
    a.command = key_command::table_navigate;
    return a;
  }
  if (ch == U'r') return command(key_command::read_current);
  return {};
}

}  // namespace velmora::panel
