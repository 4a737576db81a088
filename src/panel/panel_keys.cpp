// DocumentPanel keys, context menu and link launching: the tab's own
// shortcuts in both modes, the reader's single-letter navigation, and the
// pop-up menu of insert and table commands.
#include <algorithm>
#include <cctype>
#include <cwctype>
#include <functional>
#include <memory>

#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "panel/document_panel.hpp"
#include "panel/wx_text.hpp"
#include "speech/speak.hpp"
#include "text/whitespace.hpp"

namespace velmora {

void DocumentPanel::keypress(wxKeyEvent& event) {
  const int code = event.GetKeyCode();
  const bool ctrl = event.ControlDown();
  const bool shift = event.ShiftDown();
  const bool alt = event.AltDown();
  auto is = [code](char letter) { return code == letter || code == letter + ('a' - 'A'); };

  // Find (Ctrl+F, F3), the outline (Ctrl+F7) and the spell check (F7) belong
  // here too; they pass on until those commands exist.
  if (ctrl && is('E')) return toggle_mode();

  if (!readonly) {
    if (ctrl && !alt) {
      if (code >= '1' && code <= '6') return insert_heading(code - '0');
      if (is('L')) return insert_list(shift);
      if (is('K')) return insert_link();
      if (is('Q')) return insert_quote();
    }
    if (ctrl && alt && is('T')) return open_table_view();
    event.Skip();
    return;
  }

  if (ctrl && alt && is('T')) return open_table_view();

  const auto pos = static_cast<std::size_t>(reader->GetInsertionPoint());
  if (code == WXK_RETURN || code == WXK_NUMPAD_ENTER) {
    if (const mdobject* obj = reader_view.object_at_pos(pos)) {
      if (obj->type == "link") return activate_link(*obj);
      if (obj->type == "table" || obj->type == "table_cell") return move_table_cell(shift);
    }
  }
  if (alt && !ctrl) {
    switch (code) {
      case WXK_RIGHT: return table_move(0, 1);
      case WXK_LEFT: return table_move(0, -1);
      case WXK_DOWN: return table_move(1, 0);
      case WXK_UP: return table_move(-1, 0);
      default: break;
    }
  }

  const int key = event.GetUnicodeKey();
  if (key == WXK_NONE) {
    event.Skip();
    return;
  }
  const auto ch = static_cast<wchar_t>(key);
  const auto letter = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(ch)));
  auto go = [&](std::string_view kind, int level = 0) {
    goto_object(shift ? reader_view.prev_object(pos, kind, level) : reader_view.next_object(pos, kind, level));
  };
  if (letter == L'h') return go("heading");
  if (ch >= L'1' && ch <= L'6') return go("heading", ch - L'0');
  if (letter == L'l') return go(ctrl ? "olist" : "list");
  if (letter == L'c') return go("code");
  if (letter == L'q') return go("quote");
  if (letter == L'b') return go("bold");
  if (letter == L'i') return go("italic");
  if (letter == L'k') return go("link");
  if (ch == L',' || (ch == L'<' && shift)) {
    const mdobject* obj = reader_view.object_at_pos(pos);
    if (!obj) {
      speak("No container here.", true);
      return;
    }
    const std::size_t target = shift ? obj->start : obj->end;
    reader->SetInsertionPoint(std::min<long>(static_cast<long>(target), reader->GetLastPosition()));
    std::u32string label(obj->type.begin(), obj->type.end());
    std::replace(label.begin(), label.end(), U'_', U' ');
    speak((shift ? U"Start of " : U"After ") + label + U".", true);
    return;
  }
  if (letter == L't') {
    table_row = 0;
    table_col = 0;
    return go("table");
  }
  if (letter == L'r') return read_current();
  event.Skip();
}

void DocumentPanel::activate_link(const mdobject& obj) {
  const std::u32string* raw = obj.extra.text(extra_key::target);
  const std::u32string target(text::trim(raw ? *raw : std::u32string()));
  if (target.empty()) {
    speak("This link has no launchable destination.", true);
    return;
  }
  std::u32string scheme;
  const std::size_t colon = target.find(U':');
  if (colon != std::u32string::npos && colon > 0) {
    scheme = target.substr(0, colon);
    for (char32_t& c : scheme) {
      const bool ok = (c < 128 && std::isalnum(static_cast<int>(c))) || c == U'+' || c == U'-' || c == U'.';
      if (!ok) {
        scheme.clear();
        break;
      }
      c = static_cast<char32_t>(std::tolower(static_cast<int>(c)));
    }
  }
  if (scheme != U"http" && scheme != U"https" && scheme != U"mailto") {
    speak("This link type cannot be launched safely.", true);
    return;
  }
  if (wxLaunchDefaultBrowser(panel::to_wx(target)))
    speak(U"Opening link: " + obj.text, true);
  else
    speak("Could not open the link.", true);
}

wxMenu* DocumentPanel::build_context_menu() {
  auto* menu = new wxMenu;
  auto add = [](wxMenu* m, const wxString& label, std::function<void()> run) {
    wxMenuItem* item = m->Append(wxID_ANY, label);
    m->Bind(wxEVT_MENU, [run](wxCommandEvent&) { run(); }, item->GetId());
  };
  if (!readonly) {
    add(menu, "Insert Heading level 1", [this] { insert_heading(1); });
    add(menu, "Insert Heading level 2", [this] { insert_heading(2); });
    add(menu, "Insert Bullet list", [this] { insert_list(false); });
    add(menu, "Insert Numbered list", [this] { insert_list(true); });
    add(menu, "Insert Link", [this] { insert_link(); });
    add(menu, "Insert Block quote", [this] { insert_quote(); });
    add(menu, "Insert Code block", [this] { insert_code_block(); });
    add(menu, "Design new table", [this] { design_table(); });
  }
  if (source_table_at_cursor()) {
    if (menu->GetMenuItemCount() > 0) menu->AppendSeparator();
    add(menu, "Open table editor\tCtrl+Alt+T", [this] { open_table_view(); });
    auto* columns = new wxMenu;
    auto* rows = new wxMenu;
    for (const auto& op : panel::COLUMN_OPERATIONS)
      add(columns, op.label, [this, key = op.key] { table_operation(key); });
    for (const auto& op : panel::ROW_OPERATIONS)
      add(rows, op.label, [this, key = op.key] { table_operation(key); });
    menu->AppendSubMenu(columns, "Columns");
    menu->AppendSubMenu(rows, "Rows");
  }
  return menu;
}

void DocumentPanel::show_context_menu(wxContextMenuEvent&) {
  std::unique_ptr<wxMenu> menu(build_context_menu());
  PopupMenu(menu.get());
}

}  // namespace velmora
