// Carriage returns never enter the editor. GTK's own pastes of the clipboard
// and of the primary selection already come with line feeds only; a drop
// does not, nor does the program's own insertion. Both are tried here on the
// buffer; the real middle click, Ctrl+V and a drop by the pointer from
// another program are tried on the real program (tests/app/program_input_test.cpp).
#include <gtk/gtk.h>

#include <functional>

#include "panel_fixture.hpp"

using namespace velmora;
using namespace velmora::test;

namespace {

GtkTextBuffer* buffer_of(wxTextCtrl* c) {
  return gtk_text_view_get_buffer(GTK_TEXT_VIEW(c->GetConnectWidget()));
}

constexpr const char* TEXT_WITH_CRS = "x\r\ny\rz";

}  // namespace

TEST_F(PanelTest, CarriageReturnsNeverEnterTheEditor) {
  struct route {
    const char* name;
    std::function<void(wxTextCtrl*)> insert;  // puts TEXT_WITH_CRS in at offset 1
  };
  const route routes[] = {
      {"the program's own insertion", [](wxTextCtrl* c) { c->WriteText(TEXT_WITH_CRS); }},
      {"an insertion as a drop or an input method makes it",
       [](wxTextCtrl* c) { gtk_text_buffer_insert_interactive_at_cursor(buffer_of(c), TEXT_WITH_CRS, -1, TRUE); }},
  };
  for (const route& r : routes) {
    SCOPED_TRACE(r.name);
    DocumentPanel* p = open(U"ab");
    p->editor->SetInsertionPoint(1);
    r.insert(p->editor);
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
