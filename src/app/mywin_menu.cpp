// Mywin's menu bar, the reader options it shows as check items, and the
// document commands it hands to the current tab.
#include <wx/accel.h>
#include <wx/config.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

#include "app/mywin.hpp"
#include "panel/document_panel.hpp"
#include "speech/speak.hpp"

namespace velmora {

namespace {

struct reader_option {
  const char* key;
  const wchar_t* label;
  bool ReaderOptions::*member;
};

constexpr reader_option READER_OPTION_ITEMS[] = {
    {"show_headings", L"Show heading levels in reader text", &ReaderOptions::show_headings},
    {"show_formatting", L"Show bold and italic wording in reader text", &ReaderOptions::show_formatting},
    {"show_lists", L"Show list wording in reader text", &ReaderOptions::show_lists},
};

// The label without its access key and accelerator, for the error log.
std::string plain_label(const wxString& label) {
  return wxMenuItem::GetLabelText(label).utf8_string();
}

// GTK registers no accelerator it holds invalid (Ctrl+Tab among them), so
// the toolkit leaves such an item's accelerator label empty: the shortcut
// is neither drawn nor in the item's accessible key binding, and a screen
// reader announces the item without it. The label is told the key itself;
// the window still handles the key (on_char_hook).
void show_unregistered_accelerator(wxMenuItem* item, const wxString& label_text) {
#ifdef __WXGTK__
  // From the label as written: the item has dropped what GTK refused.
  const std::unique_ptr<wxAcceleratorEntry> accel(wxAcceleratorEntry::Create(label_text));
  GtkWidget* widget = item->GetMenuItem();
  if (!accel || !widget) return;
  guint key = 0;
  const int code = accel->GetKeyCode();
  if (code == WXK_TAB)
    key = GDK_KEY_Tab;
  else if (code > ' ' && code < 127)
    key = gdk_unicode_to_keyval(static_cast<guint32>(wxTolower(code)));
  if (key == 0) return;
  int mods = 0;
  const int flags = accel->GetFlags();
  if (flags & wxACCEL_CTRL) mods |= GDK_CONTROL_MASK;
  if (flags & wxACCEL_SHIFT) mods |= GDK_SHIFT_MASK;
  if (flags & wxACCEL_ALT) mods |= GDK_MOD1_MASK;
  if (gtk_accelerator_valid(key, static_cast<GdkModifierType>(mods))) return;  // GTK has it already
  GtkWidget* label = gtk_bin_get_child(GTK_BIN(widget));
  if (label && GTK_IS_ACCEL_LABEL(label))
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, static_cast<GdkModifierType>(mods));
#else
  (void)item;
  (void)label_text;
#endif
}

}  // namespace

wxMenuItem* Mywin::bind_menu(wxMenu* menu, int item_id, const wxString& label, std::function<void()> handler) {
  wxMenuItem* item = menu->Append(item_id, label);
  show_unregistered_accelerator(item, label);
  Bind(wxEVT_MENU, [this, handler = std::move(handler), what = "menu " + plain_label(label)](wxCommandEvent&) {
    guarded(what, handler);
  }, item->GetId());
  return item;
}

void Mywin::make_menu() {
  // GTK cannot bind Ctrl+Tab as an accelerator and the toolkit says so on
  // the console; the window catches those keys itself (on_char_hook).
  wxLogNull quiet;
  auto* bar = new wxMenuBar;

  auto* file = new wxMenu;
  bind_menu(file, wxID_NEW, "&New tab\tCtrl+N", [this] { new_document(); });
  bind_menu(file, wxID_OPEN, "&Open\tCtrl+O", [this] { openfile(); });
  bind_menu(file, wxID_SAVE, "&Save\tCtrl+S", [this] { savefile(); });
  bind_menu(file, wxID_SAVEAS, "Save &As\tCtrl+Shift+S", [this] { saveas(); });
  file->AppendSeparator();
  bind_menu(file, wxID_CLOSE, "&Close tab\tCtrl+W", [this] { close_current_tab(); });
  bind_menu(file, wxID_EXIT, "E&xit\tAlt+F4", [this] { close_app(nullptr); });
  bar->Append(file, "&File");

  auto* edit = new wxMenu;
  bind_menu(edit, wxID_UNDO, "&Undo\tCtrl+Z", [this] { undo(); });
  bind_menu(edit, wxID_REDO, "&Redo\tCtrl+Y", [this] { redo(); });
  edit->AppendSeparator();
  bind_menu(edit, wxID_ANY, L"&Find\u2026\tCtrl+F", [this] { find_dialog(); });
  bind_menu(edit, wxID_ANY, "Find &next\tF3", [this] { find_next(); });
  bind_menu(edit, wxID_ANY, "Find &previous\tShift+F3", [this] { find_previous(); });
  bind_menu(edit, wxID_ANY, "&Spell check\tF7", [this] { spellcheck(); });
  bind_menu(edit, wxID_ANY, "Document &outline\tCtrl+F7", [this] { document_outline(); });
  edit->AppendSeparator();
  bind_menu(edit, wxID_ANY, "Toggle edit/read only mode\tCtrl+E", [this] { togglemode(); });
  bind_menu(edit, wxID_ANY, "Open current table in grid\tCtrl+Alt+T", [this] { open_table_view(); });
  bind_menu(edit, wxID_ANY, "Document statistics\tCtrl+Shift+W", [this] { show_statistics(); });
  bind_menu(edit, wxID_ANY, "Choose working directory", [this] { choose_working_directory(); });
  edit->AppendSeparator();
  bind_menu(edit, wxID_ANY, "Add bookmark\tCtrl+B", [this] { add_bookmark(); });
  bind_menu(edit, wxID_ANY, "Bookmarks\tCtrl+Shift+B", [this] { show_bookmarks(); });
  bar->Append(edit, "&Edit");

  auto* insert = new wxMenu;
  for (int level = 1; level <= 6; ++level)
    bind_menu(insert, wxID_ANY, wxString::Format("Heading level %d\tCtrl+%d", level, level),
              [this, level] { insert_heading(level); });
  insert->AppendSeparator();
  bind_menu(insert, wxID_ANY, "Bullet list\tCtrl+L", [this] { insert_bullet_list(); });
  bind_menu(insert, wxID_ANY, "Numbered list\tCtrl+Shift+L", [this] { insert_numbered_list(); });
  bind_menu(insert, wxID_ANY, "Link\tCtrl+K", [this] { insert_link(); });
  bind_menu(insert, wxID_ANY, "Block quote\tCtrl+Q", [this] { insert_quote(); });
  bind_menu(insert, wxID_ANY, "Code block", [this] { insert_code_block(); });
  insert->AppendSeparator();
  bind_menu(insert, wxID_ANY, "Table", [this] { insert_table(); });
  bar->Append(insert, "&Insert");

  auto* options = new wxMenu;
  option_items.clear();
  for (const reader_option& option : READER_OPTION_ITEMS) {
    wxMenuItem* item = options->AppendCheckItem(wxID_ANY, option.label);
    item->Check(reader_options_.*option.member);
    const std::string key = option.key;
    Bind(wxEVT_MENU, [this, key](wxCommandEvent&) { guarded("menu " + key, [&] { toggle_reader_option(key); }); },
         item->GetId());
    option_items[key] = item;
  }
  options->AppendSeparator();
  bind_menu(options, wxID_ANY, L"Spell-check &language\u2026", [this] { choose_spell_language(); });
  bind_menu(options, wxID_ANY, L"Manage spelling &dictionaries\u2026", [this] { manage_dictionaries(); });
  bind_menu(options, wxID_ANY, L"Advanced: set &Aspell executable\u2026", [this] { choose_aspell_executable(); });
  bar->Append(options, "&Options");

  auto* view = new wxMenu;
  bind_menu(view, wxID_ANY, "Read current item\tCtrl+R", [this] { read_current(); });
  bind_menu(view, wxID_ANY, "Read whole document\tCtrl+Shift+R", [this] { read_all(); });
  bind_menu(view, wxID_ANY, "Next tab\tCtrl+Tab", [this] { next_tab(); });
  bind_menu(view, wxID_ANY, "Previous tab\tCtrl+Shift+Tab", [this] { previous_tab(); });
  bar->Append(view, "&View");

  SetMenuBar(bar);
}

void Mywin::toggle_reader_option(const std::string& option) {
  for (const reader_option& o : READER_OPTION_ITEMS) {
    if (option != o.key) continue;
    const bool value = option_items.at(option)->IsChecked();
    reader_options_.*o.member = value;
    config->Write(wxString(o.key), value);
  }
  const bool stored = store_settings();
  if (DocumentPanel* doc = current_document(); doc && doc->readonly) {
    // Focus first: a screen reader follows the caret of the focused control.
    const std::size_t pos = doc->source_position();
    doc->reader->SetFocus();
    doc->refresh_reader(pos);
  }
  if (stored) speak("Option updated.", true);
}

// A focused control sees a key before the menu's accelerators. The reader's
// quick keys would take Ctrl+B, Ctrl+Shift+B and Ctrl+Shift+R as bold and
// reading keys, yet the menu promises them for bookmarks and reading the
// whole document; in reader mode they go to the menu's commands. GTK takes
// no Ctrl+Tab accelerator at all (the text view moves the focus with it), so
// tab cycling is caught here before any control sees the key.
void Mywin::on_char_hook(wxKeyEvent& event) {
  DocumentPanel* doc = current_document();
  const int mods = event.GetModifiers();
  const int code = event.GetKeyCode();
  if (code == WXK_TAB && mods == wxMOD_CONTROL) return guarded("menu Next tab", [this] { next_tab(); });
  if (code == WXK_TAB && mods == (wxMOD_CONTROL | wxMOD_SHIFT))
    return guarded("menu Previous tab", [this] { previous_tab(); });
  if (doc && doc->readonly && (mods == wxMOD_CONTROL || mods == (wxMOD_CONTROL | wxMOD_SHIFT))) {
    const bool shift = mods & wxMOD_SHIFT;
    if (code == 'B' && !shift) return guarded("menu Add bookmark", [this] { add_bookmark(); });
    if (code == 'B' && shift) return guarded("menu Bookmarks", [this] { show_bookmarks(); });
    if (code == 'R' && shift) return guarded("menu Read whole document", [this] { read_all(); });
  }
  event.Skip();
}

// Commands forwarded to the current tab; without a tab they do nothing.

void Mywin::undo() {
  with_document([](DocumentPanel& doc) {
    if (!doc.readonly && doc.editor->CanUndo()) doc.editor->Undo();
  });
}

void Mywin::redo() {
  with_document([](DocumentPanel& doc) {
    if (!doc.readonly && doc.editor->CanRedo()) doc.editor->Redo();
  });
}

void Mywin::togglemode() { with_document([](DocumentPanel& doc) { doc.toggle_mode(); }); }
void Mywin::read_current() { with_document([](DocumentPanel& doc) { doc.read_current(); }); }
void Mywin::read_all() { with_document([](DocumentPanel& doc) { doc.read_all(); }); }
void Mywin::insert_heading(int level) { with_document([level](DocumentPanel& doc) { doc.insert_heading(level); }); }
void Mywin::insert_bullet_list() { with_document([](DocumentPanel& doc) { doc.insert_list(false); }); }
void Mywin::insert_numbered_list() { with_document([](DocumentPanel& doc) { doc.insert_list(true); }); }
void Mywin::insert_link() { with_document([](DocumentPanel& doc) { doc.insert_link(); }); }
void Mywin::insert_quote() { with_document([](DocumentPanel& doc) { doc.insert_quote(); }); }
void Mywin::insert_code_block() { with_document([](DocumentPanel& doc) { doc.insert_code_block(); }); }
void Mywin::insert_table() { with_document([](DocumentPanel& doc) { doc.design_table(); }); }
void Mywin::open_table_view() { with_document([](DocumentPanel& doc) { doc.open_table_view(); }); }
void Mywin::find_dialog() { with_document([](DocumentPanel& doc) { doc.show_find_dialog(); }); }
void Mywin::find_next() { with_document([](DocumentPanel& doc) { doc.find_next(false); }); }
void Mywin::find_previous() { with_document([](DocumentPanel& doc) { doc.find_next(true); }); }
void Mywin::spellcheck() { with_document([](DocumentPanel& doc) { doc.start_spellcheck(); }); }
void Mywin::document_outline() { with_document([](DocumentPanel& doc) { doc.show_outline(); }); }

}  // namespace velmora
