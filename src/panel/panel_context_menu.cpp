// DocumentPanel context menu: a fresh pop-up on every request, built from the
// menu model for the mode and the caret, each item running one operation of
// this tab.
#include <memory>

#include <gtk/gtk.h>
#include <wx/menu.h>

#include "panel/context_menu_model.hpp"
#include "panel/document_panel.hpp"

namespace velmora {
namespace {

void fill(DocumentPanel& panel, wxMenu& menu, const std::vector<panel::menu_entry>& entries) {
  using panel::menu_command;
  for (const panel::menu_entry& e : entries) {
    const wxString label = wxString::FromUTF8(e.label);
    if (e.command == menu_command::separator) {
      menu.AppendSeparator();
      continue;
    }
    if (e.command == menu_command::submenu) {
      auto* sub = new wxMenu;
      fill(panel, *sub, e.entries);
      menu.AppendSubMenu(sub, label);
      continue;
    }
    const wxMenuItem* item = menu.Append(wxID_ANY, label);
    // Bound on this menu, not on the panel: the handler goes with the menu,
    // so an identifier reused by a later pop-up can never reach it.
    menu.Bind(
        wxEVT_MENU,
        [&panel, command = e.command, arg = e.argument, op = e.operation](wxCommandEvent&) {
          switch (command) {
            case menu_command::insert_heading: return panel.insert_heading(arg);
            case menu_command::insert_list: return panel.insert_list(arg != 0);
            case menu_command::insert_link: return panel.insert_link();
            case menu_command::insert_quote: return panel.insert_quote();
            case menu_command::insert_code_block: return panel.insert_code_block();
            case menu_command::design_table: return panel.design_table();
            case menu_command::open_table_view: return panel.open_table_view();
            case menu_command::table_operation: return panel.table_operation(op);
            case menu_command::separator:
            case menu_command::submenu: return;
          }
        },
        item->GetId());
  }
}

}  // namespace

wxMenu* panel::build_context_menu(DocumentPanel& doc) {
  auto menu = std::make_unique<wxMenu>();
  fill(doc, *menu, panel::context_menu_model(doc.readonly, doc.source_table_at_cursor().has_value()));
  return menu.release();
}

void DocumentPanel::show_context_menu(wxContextMenuEvent&) {
  std::unique_ptr<wxMenu> menu(panel::build_context_menu(*this));
  // Opened from the keyboard, a menu with nothing selected leaves a screen
  // reader silent: the first item takes the selection as the menu appears.
  menu->Bind(wxEVT_MENU_OPEN, [top = menu.get()](wxMenuEvent& event) {
    if (event.GetMenu() == top) gtk_menu_shell_select_first(GTK_MENU_SHELL(top->m_menu), TRUE);
    event.Skip();
  });
  PopupMenu(menu.get());
}

}  // namespace velmora
