// Carriage returns never enter the editor, whichever way GTK brings text in:
// its own paste (Ctrl+V), the paste of the primary selection that a middle
// click runs, and text inserted at the caret (typing, input methods). A drop
// by the pointer is tried on the real program (tests/app).
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <thread>

#include "panel_fixture.hpp"

using namespace velmora;
using namespace velmora::test;

namespace {

GtkTextBuffer* buffer_of(wxTextCtrl* c) {
  return gtk_text_view_get_buffer(GTK_TEXT_VIEW(c->GetConnectWidget()));
}

// GTK fetches a clipboard's text asynchronously, even from its own process.
bool wait_for_change(wxTextCtrl* c, const wxString& before) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (c->GetValue() == before) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pump_events();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

constexpr const char* TEXT_WITH_CRS = "x\r\ny\rz";

}  // namespace

TEST_F(PanelTest, CarriageReturnsNeverEnterTheEditor) {
  struct route {
    const char* name;
    std::function<void(wxTextCtrl*)> insert;  // puts TEXT_WITH_CRS in at offset 1
  };
  const route routes[] = {
      {"Ctrl+V",
       [](wxTextCtrl* c) {
         gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), TEXT_WITH_CRS, -1);
         g_signal_emit_by_name(c->GetConnectWidget(), "paste-clipboard");
       }},
      {"middle-click paste of the primary selection",
       [](wxTextCtrl* c) {
         gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_PRIMARY), TEXT_WITH_CRS, -1);
         GtkTextIter at;
         gtk_text_buffer_get_iter_at_offset(buffer_of(c), &at, 1);
         gtk_text_buffer_paste_clipboard(buffer_of(c), gtk_clipboard_get(GDK_SELECTION_PRIMARY), &at, TRUE);
       }},
      {"typing",
       [](wxTextCtrl* c) { gtk_text_buffer_insert_interactive_at_cursor(buffer_of(c), TEXT_WITH_CRS, -1, TRUE); }},
  };
  for (const route& r : routes) {
    SCOPED_TRACE(r.name);
    DocumentPanel* p = open(U"ab");
    p->editor->SetInsertionPoint(1);
    r.insert(p->editor);
    ASSERT_TRUE(wait_for_change(p->editor, "ab"));
    EXPECT_EQ(text_of(p->editor), U"ax\ny\nzb");
    EXPECT_EQ(caret(p->editor), 6);
    EXPECT_TRUE(p->changed);
    // One edit, undone and redone whole.
    p->editor->Undo();
    EXPECT_EQ(text_of(p->editor), U"ab");
    EXPECT_FALSE(p->editor->CanUndo());
    p->editor->Redo();
    EXPECT_EQ(text_of(p->editor), U"ax\ny\nzb");
    frame->book->DeletePage(static_cast<size_t>(frame->book->FindPage(p)));
  }
}
