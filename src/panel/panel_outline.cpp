// DocumentPanel outline: the tree of headings with the blocks and links under
// them in a modal dialog; choosing an entry closes the dialog and then moves
// the caret there.
#include <algorithm>
#include <vector>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/dataview.h>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

#include "wxsupport/dialog_parts.hpp"
#include "panel/document_panel.hpp"
#include "wxsupport/wx_text.hpp"
#include "speech/setname.hpp"

namespace velmora {
namespace {

// The label is the entry's own: the entries outlive the dialog.
struct outline_item_data : wxClientData {
  outline_item_data(std::size_t s, std::size_t e, const std::u32string& l) : start(s), end(e), label(&l) {}
  std::size_t start;
  std::size_t end;
  const std::u32string* label;
};

// Moves the tree's cursor, and the selection with it, to `item` as GTK's own
// cursor keys do, so that a screen reader hears the entry reached (the
// toolkit's SetCurrentItem moves the cursor without telling it).
void move_to(wxDataViewTreeCtrl* tree, const wxDataViewItem& item) {
#ifdef __WXGTK__
  // The store keeps the items in the order they were added (below), so an
  // item's place among its siblings is its place in GTK's tree.
  std::vector<int> indices;  // from the item up to the top
  for (wxDataViewItem at = item; at.IsOk();) {
    const wxDataViewItem parent = tree->GetModel()->GetParent(at);
    const int count = tree->GetChildCount(parent);
    int i = 0;
    while (i < count && tree->GetNthChild(parent, static_cast<unsigned>(i)) != at) ++i;
    if (i == count) return;  // not an item of this tree
    indices.push_back(i);
    at = parent;
  }
  GtkTreePath* path = gtk_tree_path_new();
  for (auto i = indices.rbegin(); i != indices.rend(); ++i) gtk_tree_path_append_index(path, *i);
  gtk_tree_view_set_cursor(GTK_TREE_VIEW(tree->GtkGetTreeView()), path, nullptr, FALSE);
  gtk_tree_path_free(path);
#else
  tree->EnsureVisible(item);
  tree->SetCurrentItem(item);
  tree->Select(item);
#endif
}

// The items a user can reach with the arrows, in order: those under
// expanded items only.
void visible_items(const wxDataViewTreeCtrl* tree, const wxDataViewItem& parent, std::vector<wxDataViewItem>& out) {
  const int count = tree->GetChildCount(parent);
  for (int i = 0; i < count; ++i) {
    const wxDataViewItem item = tree->GetNthChild(parent, static_cast<unsigned>(i));
    out.push_back(item);
    if (tree->IsContainer(item) && tree->IsExpanded(item)) visible_items(tree, item, out);
  }
}

// The keys of a tree that screen-reader users know from every platform, which
// GTK's own tree lacks: Right opens a closed heading or goes to its first
// entry, Left closes an open one or goes to the parent. The expanding and
// collapsing is the tree's own, so a screen reader hears "expanded" and
// "collapsed". Returns whether the key was one of these.
bool outline_arrow_key(wxDataViewTreeCtrl* tree, const wxKeyEvent& event) {
  if (event.HasAnyModifiers()) return false;
  const int code = event.GetKeyCode();
  const bool right = code == WXK_RIGHT || code == WXK_NUMPAD_RIGHT;
  const bool left = code == WXK_LEFT || code == WXK_NUMPAD_LEFT;
  if (!right && !left) return false;
  const wxDataViewItem at = tree->GetCurrentItem();
  const bool heading = at.IsOk() && tree->IsContainer(at) && tree->GetChildCount(at) > 0;
  if (right && heading && !tree->IsExpanded(at))
    tree->Expand(at);
  else if (right && heading)
    move_to(tree, tree->GetNthChild(at, 0));
  else if (left && heading && tree->IsExpanded(at))
    tree->Collapse(at);
  else if (const wxDataViewItem parent = left && at.IsOk() ? tree->GetModel()->GetParent(at) : wxDataViewItem();
           parent.IsOk())
    move_to(tree, parent);
  return true;
}

// The characters: "*" opens every heading, and a letter or digit goes to the
// next shown entry that starts with it (GTK would pop up a search field
// instead). Returns whether the character was one of these; "+", "-" and the
// rest keep the tree's own meaning.
bool outline_char(wxDataViewTreeCtrl* tree, const wxKeyEvent& event) {
  if (event.ControlDown() || event.AltDown() || event.MetaDown()) return false;
  const wxChar typed = event.GetUnicodeKey();
  if (typed == '*' || event.GetKeyCode() == WXK_NUMPAD_MULTIPLY) {
    if (tree->GetChildCount(wxDataViewItem()) > 0) tree->ExpandChildren(tree->GetNthChild(wxDataViewItem(), 0));
    return true;
  }
  if (typed == WXK_NONE || !wxIsalnum(typed)) return false;
  const wxDataViewItem at = tree->GetCurrentItem();
  std::vector<wxDataViewItem> items;
  visible_items(tree, wxDataViewItem(), items);
  const auto here = std::find(items.begin(), items.end(), at);
  const std::size_t from = here == items.end() ? items.size() : static_cast<std::size_t>(here - items.begin());
  const wxString letter = wxString(typed).Lower();
  for (std::size_t k = 1; k <= items.size(); ++k) {
    const wxDataViewItem& item = items[(from + k) % items.size()];
    if (tree->GetItemText(item).Lower().StartsWith(letter)) {
      move_to(tree, item);
      break;
    }
  }
  return true;
}

}  // namespace

const std::vector<panel::outline_entry>& DocumentPanel::outline_items() { return cache_.outline(); }

void DocumentPanel::show_outline() {
  // The entries as the tree shows them, without their objects; a parse's
  // entries are kept while the text stays, the rendering's made again.
  const std::vector<panel::outline_line> entries = cache_.outline_lines();
  // Nothing reads the editor's kept copy of its text while the dialog is
  // open: it makes room for the tree's items, and is read again once the
  // dialog has gone (after the move to the chosen entry), so a find or a
  // switch after an edit still finds it.
  editor->release_text();
  // Declared before the dialog, so it runs once the dialog has gone: the
  // memory of the tree's items goes back to the system.
  struct after_dialog {
    DocumentPanel* panel;
    ~after_dialog() {
      return_free_memory();
      panel->CallAfter([p = panel] { p->editor->text_view(); });
    }
  } const cleanup{this};
  wxsupport::closable_dialog dialog(this, wxID_ANY, "Document outline", wxDefaultPosition, wxSize(680, 560),
                                wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  // Drawn by GTK itself, so a screen reader hears each item, its level and
  // whether it is expanded. Its own root is hidden; the document's name is
  // the one top item, as the root of the outline.
  auto* tree = setname(new wxDataViewTreeCtrl(&dialog, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                              wxDV_NO_HEADER | wxDV_SINGLE),
                       "Document outline. Press Enter to jump to the selected item.");
  // The items keep the order they are added in. A store that says it has an
  // order of its own has the GTK side sort every new item into place, each
  // comparison looking both items up among their siblings: seconds for the
  // headings of a long document.
  struct added_order_store : wxDataViewTreeStore {
    bool HasDefaultCompare() const override { return false; }
  };
  auto* store = new added_order_store;
  tree->AssociateModel(store);
  store->DecRef();
  const wxDataViewItem root = tree->AppendContainer(wxDataViewItem(), wxsupport::to_wx(display_name()));
  const std::vector<int> parents = panel::outline_parents(entries);
  std::vector<bool> has_children(entries.size(), false);
  for (int p : parents)
    if (p >= 0) has_children[static_cast<std::size_t>(p)] = true;
  std::vector<wxDataViewItem> items;
  items.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    const wxDataViewItem parent = parents[i] < 0 ? root : items[static_cast<std::size_t>(parents[i])];
    auto* data = new outline_item_data(e.start, e.end, e.label);
    items.push_back(has_children[i] ? tree->AppendContainer(parent, wxsupport::to_wx(e.label), -1, -1, data)
                                    : tree->AppendItem(parent, wxsupport::to_wx(e.label), -1, data));
  }
  tree->Expand(root);
  auto* close = new wxButton(&dialog, wxID_CANCEL, "Close");
  sizer->Add(tree, 1, wxEXPAND | wxALL, 8);
  sizer->Add(close, 0, wxALIGN_RIGHT | wxALL, 8);
  dialog.SetSizer(sizer);

  bool chosen = false;  // a second Enter before the dialog has gone moves nothing more
  auto jump = [this, &dialog, &chosen, tree] {
    const wxDataViewItem sel = tree->GetSelection();
    const auto* data = sel.IsOk() ? dynamic_cast<outline_item_data*>(tree->GetItemData(sel)) : nullptr;
    if (!data || chosen) return;
    chosen = true;
    dialog.finish(wxID_OK);
    // After the dialog has gone: the focus and the speech then belong to the tab.
    CallAfter([this, start = data->start, end = data->end, label = *data->label] {
      jump_to_source_range(static_cast<std::int64_t>(start), static_cast<std::int64_t>(end), label);
    });
  };
  tree->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, [jump](wxDataViewEvent&) { jump(); });
  tree->Bind(wxEVT_KEY_DOWN, [jump, tree](wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_RETURN || event.GetKeyCode() == WXK_NUMPAD_ENTER)
      jump();
    else if (!outline_arrow_key(tree, event))
      event.Skip();
  });
  tree->Bind(wxEVT_CHAR, [tree](wxKeyEvent& event) {
    if (!outline_char(tree, event)) event.Skip();
  });
#ifdef __WXGTK__
  // Letters go to the entries (above), not to a search field popping up.
  gtk_tree_view_set_enable_search(GTK_TREE_VIEW(tree->GtkGetTreeView()), FALSE);
#endif
  tree->SetFocus();
  if (tree->GetChildCount(root) > 0) {
    const wxDataViewItem first = tree->GetNthChild(root, 0);
    tree->SetCurrentItem(first);
    tree->Select(first);
  } else {
    tree->SetCurrentItem(root);
    tree->Unselect(root);
  }
  dialog.ShowModal();
}

}  // namespace velmora
