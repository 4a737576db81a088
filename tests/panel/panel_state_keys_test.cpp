// The tab state record, the keys that reach the find, outline and menu
// commands, link launching and the real pop-up menu, on a real panel.
#include "panel_fixture.hpp"

#include <gtk/gtk.h>
#include <wx/menu.h>
#include <wx/timer.h>

using namespace velmora;
using namespace velmora::test;
using json = nlohmann::ordered_json;

TEST_F(PanelTest, SerializeTakesTheNineValues) {
  DocumentPanel* p = open(U"");
  EXPECT_EQ(p->serialize().dump(),
            R"({"path":null,"source_url":null,"content":"","changed":false,"readonly":false,)"
            R"("editor_position":0,"reader_source_position":0,"untitled_name":"Untitled 1","file":null})");

  const std::u32string src = U"# Head\n\n😀 para\n";
  DocumentPanel* q = open(src);
  q->path = U"/tmp/é.md";
  q->editor->SetInsertionPoint(10);
  json st = q->serialize();
  EXPECT_EQ(st["path"], "/tmp/é.md");
  EXPECT_EQ(st["content"], "# Head\n\n😀 para\n");
  EXPECT_EQ(st["editor_position"], 10);
  EXPECT_EQ(st["reader_source_position"], 10);
  EXPECT_EQ(st["untitled_name"], "Untitled 2");
  // A tab of a file says what the file held: its initial text's digest.
  EXPECT_EQ(st["file"]["sha256"], io::text_digest("# Head\n\n😀 para\n"));
  q->file_state = io::file_baseline::nothing_known();
  EXPECT_EQ(q->serialize()["file"], json(nullptr));
  q->file_state = {};

  q->toggle_mode();  // the reader caret stands for the paragraph's start
  q->editor->SetInsertionPoint(3);
  st = q->serialize();
  EXPECT_EQ(st["readonly"], true);
  EXPECT_EQ(st["editor_position"], 3);
  EXPECT_EQ(st["reader_source_position"], 8);
}

TEST_F(PanelTest, RestoreStateAppliesFlagCaretAndModeWithoutMovingFocus) {
  const std::u32string src = U"# Head\n\npara one\n\npara two\n";
  DocumentPanel* keep = open(U"focus stays here");
  DocumentPanel* p = open(src);
  keep->editor->SetFocus();
  const int titles = frame->title_updates;
  p->restore_state(json{{"changed", 1}, {"readonly", "yes"}, {"editor_position", "  12 "},
                        {"reader_source_position", 18.7}, {"other", {1, 2}}});
  EXPECT_TRUE(p->changed);
  EXPECT_EQ(caret(p->editor), 12);
  EXPECT_TRUE(p->readonly);
  EXPECT_FALSE(p->editor->IsShown());
  EXPECT_TRUE(p->reader->IsShown());
  EXPECT_EQ(p->source_position(), 18u);  // the reader on the second paragraph
  EXPECT_EQ(wxWindow::FindFocus(), keep->editor);
  EXPECT_EQ(frame->book->GetPageText(1), "*Untitled 2");
  EXPECT_GT(frame->title_updates, titles);
  EXPECT_TRUE(spoken().empty());

  // Beyond the end, without a reader position: the capped editor position serves.
  DocumentPanel* r = open(src);
  r->restore_state(json{{"readonly", true}, {"editor_position", 1e30}});
  EXPECT_EQ(caret(r->editor), r->editor->GetLastPosition());
  EXPECT_EQ(r->source_position(), 18u);
  EXPECT_FALSE(r->changed);
  EXPECT_EQ(frame->book->GetPageText(2), "Untitled 3");

  // Editor mode ignores the reader position; stored numbers of any size stay in the text.
  DocumentPanel* e = open(src);
  e->restore_state(json{{"readonly", 0}, {"editor_position", -99999999999999999.0},
                        {"reader_source_position", "not read"}});
  EXPECT_FALSE(e->readonly);
  EXPECT_TRUE(e->editor->IsShown());
  EXPECT_EQ(caret(e->editor), 0);
  e->restore_state(json{{"editor_position", 18446744073709551615u}});
  EXPECT_EQ(caret(e->editor), e->editor->GetLastPosition());
  e->restore_state(json{{"editor_position", 12.9}});
  EXPECT_EQ(caret(e->editor), 12);
  e->restore_state(json::object());
  EXPECT_EQ(caret(e->editor), 0);

  // A hidden editor never keeps the focus.
  DocumentPanel* f = open(src);
  f->editor->SetFocus();
  f->restore_state(json{{"readonly", true}});
  EXPECT_EQ(wxWindow::FindFocus(), f->reader);
}

TEST_F(PanelTest, RestoreStateFailsPartWayAsDocumented) {
  DocumentPanel* p = open(U"text\n");
  const int titles = frame->title_updates;
  EXPECT_THROW(p->restore_state(json{{"changed", true}, {"editor_position", nullptr}}), std::invalid_argument);
  EXPECT_TRUE(p->changed);
  EXPECT_FALSE(p->readonly);
  EXPECT_EQ(frame->title_updates, titles);
  EXPECT_THROW(p->restore_state(json{{"readonly", true}, {"reader_source_position", json::array()}}),
               std::invalid_argument);
  EXPECT_FALSE(p->readonly);
  EXPECT_THROW(p->restore_state(json::array()), std::invalid_argument);
  EXPECT_THROW(p->restore_state(json("x")), std::invalid_argument);
}

TEST_F(PanelTest, SharedKeysReachTheirCommandsInBothModes) {
  DocumentPanel* p = open(U"# Top\n\nword\n");
  for (bool reader : {false, true}) {
    wxTextCtrl* c = reader ? p->reader : p->editor;
    wxTEST_DIALOG(EXPECT_TRUE(send_key(c, 'F', ctrl | shift)), answer([](wxDialog* d) {
                    EXPECT_EQ(d->GetTitle(), "Find");
                    return wxID_CANCEL;
                  }));
    wxTEST_DIALOG(EXPECT_TRUE(send_key(c, WXK_F3, shift)), answer([](wxDialog* d) {  // no query yet
                    EXPECT_EQ(d->GetTitle(), "Find");
                    return wxID_CANCEL;
                  }));
    wxTEST_DIALOG(EXPECT_TRUE(send_key(c, WXK_F7, ctrl)), answer([](wxDialog* d) {
                    EXPECT_EQ(d->GetTitle(), "Document outline");
                    return wxID_CANCEL;
                  }));
    EXPECT_TRUE(send_key(c, WXK_F7, shift));  // the spell check's key, taken
    if (!reader) p->toggle_mode();
  }
  EXPECT_TRUE(spoken().size() == 2u);  // the mode switch and the current item only

  // The menu keeps these in reader mode: the key goes on to its accelerator.
  EXPECT_FALSE(send_key(p->reader, 'B', ctrl));
  EXPECT_FALSE(send_key(p->reader, 'B', ctrl | shift));
  EXPECT_FALSE(send_key(p->reader, 'R', ctrl | shift));
  // Alt with a letter opens the menu of that access key (Alt+I Insert, Alt+E
  // Edit), not a quick key: the caret stays and nothing is said.
  const long caret = p->reader->GetInsertionPoint();
  for (int letter : {'I', 'E', 'H', 'T'}) EXPECT_FALSE(send_key(p->reader, letter, alt, letter + 32)) << letter;
  EXPECT_EQ(p->reader->GetInsertionPoint(), caret);
  EXPECT_TRUE(spoken().empty());
  EXPECT_TRUE(send_key(p->reader, 'B'));
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"Not found."});
}

TEST_F(PanelTest, LinksLaunchOnlyWebAndMailTargets) {
  DocumentPanel* p = open(U"x");
  auto link = [](std::u32string target) {
    return mdobject("link", U"the label", 0, 3, 0, extra_map{{extra_key::target, std::move(target)}});
  };
  p->activate_link(link(U"  mailto:me@x.org "));
  p->activate_link(link(U"HTTPS://X.ORG/A"));
  p->activate_link(link(U" \t "));
  p->activate_link(mdobject("link", U"bare", 0, 1));
  p->activate_link(link(U"ftp://x.org"));
  p->activate_link(link(U"file:///etc/passwd"));
  launch_works = false;
  p->activate_link(link(U"http://x.org"));
  EXPECT_EQ(launched, (std::vector<wxString>{"mailto:me@x.org", "HTTPS://X.ORG/A", "http://x.org"}));
  EXPECT_EQ(spoken(), (std::vector<std::u32string>{
                          U"Opening link: the label", U"Opening link: the label",
                          U"This link has no launchable destination.", U"This link has no launchable destination.",
                          U"This link type cannot be launched safely.", U"This link type cannot be launched safely.",
                          U"Could not open the link."}));

  // Enter on a link in the reader.
  DocumentPanel* r = open(U"See [home](https://x.org/home).\n");
  r->toggle_mode();
  launch_works = true;
  send_key(r->reader, 'K');
  spoken();
  EXPECT_TRUE(send_key(r->reader, WXK_RETURN));
  EXPECT_EQ(launched.back(), "https://x.org/home");
  EXPECT_EQ(spoken().size(), 1u);
}

namespace {

// Chooses one item of the next pop-up menu that opens over `panel`, through
// the menu's own event path, and closes the pop-up.
class popup_chooser {
 public:
  popup_chooser(wxWindow* panel, wxString label) : label_(std::move(label)) {
    panel->Bind(wxEVT_MENU_OPEN, &popup_chooser::on_open, this);
    panel_ = panel;
  }
  ~popup_chooser() { panel_->Unbind(wxEVT_MENU_OPEN, &popup_chooser::on_open, this); }
  int opened = 0;

 private:
  void on_open(wxMenuEvent& e) {
    e.Skip();
    wxMenu* menu = e.GetMenu();
    if (!menu || menu->GetParent()) return;  // the top level only
    ++opened;
    wxMenuItem* item = nullptr;
    wxMenu* owner = nullptr;
    const int id = menu->FindItem(label_);
    if (id != wxNOT_FOUND) item = menu->FindItem(id, &owner);
    // Activated as GTK would, once the menu has gone.
    GtkWidget* widget = item ? item->GetMenuItem() : nullptr;
    GtkWidget* shell = menu->m_menu;
    panel_->CallAfter([widget, shell] {
      if (widget) gtk_menu_item_activate(GTK_MENU_ITEM(widget));
      gtk_menu_shell_deactivate(GTK_MENU_SHELL(shell));
    });
  }
  wxWindow* panel_;
  wxString label_;
};

}  // namespace

TEST_F(PanelTest, PopupMenuShownTwiceRunsTheChosenItemOnce) {
  const std::u32string src = U"| a | b |\n|---|---|\n| 1 | 2 |\n";
  DocumentPanel* p = open(src);
  p->editor->SetInsertionPoint(static_cast<long>(src.find(U"| 1")));
  p->editor->SetFocus();
  pump_events();
  popup_chooser chooser(p, "Insert row at bottom");
  for (int i = 0; i < 2; ++i) {
    wxContextMenuEvent e(wxEVT_CONTEXT_MENU, p->editor->GetId(), wxDefaultPosition);
    e.SetEventObject(p->editor);
    p->editor->GetEventHandler()->ProcessEvent(e);
    pump_events();
  }
  if (chooser.opened == 0) GTEST_SKIP() << "this display shows no pop-up menus";
  EXPECT_EQ(chooser.opened, 2);
  EXPECT_EQ(text_of(p->editor), U"| a | b |\n|---|---|\n| 1 | 2 |\n|  |  |\n|  |  |\n");
}
