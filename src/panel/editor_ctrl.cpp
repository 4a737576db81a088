// The editor's own undo and redo over the GTK text view.
#include "panel/editor_ctrl.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include <gtk/gtk.h>

#include "panel/line_end_filter.hpp"
#include "wxsupport/wx_text.hpp"
#include "text/utf8.hpp"

namespace velmora::panel {

using wxsupport::to_wx;
namespace {

std::u32string decode(const gchar* text, gint bytes) {
  const std::size_t n = bytes < 0 ? std::strlen(text) : static_cast<std::size_t>(bytes);
  return text::from_utf8_lossy(std::string_view(text, n));
}

// Both handlers run before the buffer's own handler, so `at` and the range
// still describe the text as it was. A whole text that the program loads or
// sets is not copied here: nothing records it.
void on_insert_text(GtkTextBuffer*, GtkTextIter* at, gchar* text, gint bytes, gpointer self) {
  auto* editor = static_cast<editor_ctrl*>(self);
  const bool record = editor->changing();
  const auto pos = static_cast<std::size_t>(gtk_text_iter_get_offset(at));
  editor->buffer_changing(pos, 0, static_cast<std::size_t>(g_utf8_strlen(text, bytes)));
  if (!record) return;
  editor->buffer_inserting(pos, decode(text, bytes));
}

void on_delete_range(GtkTextBuffer*, GtkTextIter* start, GtkTextIter* end, gpointer self) {
  auto* editor = static_cast<editor_ctrl*>(self);
  const bool record = editor->changing();
  const gint a = gtk_text_iter_get_offset(start);
  const gint b = gtk_text_iter_get_offset(end);
  const auto pos = static_cast<std::size_t>(std::min(a, b));
  editor->buffer_changing(pos, static_cast<std::size_t>(std::max(a, b)) - pos, 0);
  if (!record) return;
  gchar* removed = gtk_text_iter_get_slice(start, end);
  std::u32string text = decode(removed, -1);
  g_free(removed);
  static_cast<editor_ctrl*>(self)->buffer_deleting(pos, std::move(text));
}

// The toolkit wraps each thing the user does (a key, a paste, a drop) in a
// user action, which may make several changes: typing or pasting over a
// selection deletes it and then inserts.
void on_begin_user_action(GtkTextBuffer*, gpointer self) { static_cast<editor_ctrl*>(self)->user_action(true); }
void on_end_user_action(GtkTextBuffer*, gpointer self) { static_cast<editor_ctrl*>(self)->user_action(false); }

// A paste, a cut or a word deleted is a command, not typing: its change is a
// step of its own, and the typing after it starts the next. Seen before the
// view's own handler and, for the commands that change the text at once,
// after it; a paste changes the text once the clipboard has answered, and
// the buffer then says it is done.
void on_command(GtkTextView*, gpointer self) { static_cast<editor_ctrl*>(self)->command_edit(); }
void on_paste_done(GtkTextBuffer*, GtkClipboard*, gpointer self) { static_cast<editor_ctrl*>(self)->command_edit(); }
void on_delete_from_cursor(GtkTextView*, GtkDeleteType type, gint, gpointer self) {
  // Delete and Backspace go by characters, as typing does.
  if (type != GTK_DELETE_CHARS) static_cast<editor_ctrl*>(self)->command_edit();
}

}  // namespace

editor_ctrl::editor_ctrl(wxWindow* parent, long style)
    : wxTextCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, style) {
  // Carriage returns become line feeds first, so the history sees each text
  // as it enters (the filter's own clean insertion passes these handlers once).
  keep_line_feeds_only(*this);
  buffer_ = gtk_text_view_get_buffer(GTK_TEXT_VIEW(GetConnectWidget()));
  g_signal_connect(buffer_, "insert-text", G_CALLBACK(on_insert_text), this);
  g_signal_connect(buffer_, "delete-range", G_CALLBACK(on_delete_range), this);
  g_signal_connect(buffer_, "begin-user-action", G_CALLBACK(on_begin_user_action), this);
  g_signal_connect(buffer_, "end-user-action", G_CALLBACK(on_end_user_action), this);
  g_signal_connect(buffer_, "paste-done", G_CALLBACK(on_paste_done), this);
  GtkWidget* view = GetConnectWidget();
  for (const char* command : {"paste-clipboard", "cut-clipboard"}) {
    g_signal_connect(view, command, G_CALLBACK(on_command), this);
    g_signal_connect_after(view, command, G_CALLBACK(on_command), this);
  }
  g_signal_connect(view, "delete-from-cursor", G_CALLBACK(on_delete_from_cursor), this);
  g_signal_connect_after(view, "delete-from-cursor", G_CALLBACK(on_delete_from_cursor), this);
}

namespace {

struct g_deleter {
  void operator()(gchar* p) const { g_free(p); }
};

// The whole text, a piece of whole characters at a time: the buffer's own
// whole-text copy grows by doubling, copying a long text over and over.
template <class Fn>
void for_each_piece(GtkTextBuffer* buffer, Fn&& fn) {
  constexpr gint PIECE = 1 << 20;
  const gint chars = gtk_text_buffer_get_char_count(buffer);
  GtkTextIter from;
  GtkTextIter to;
  gtk_text_buffer_get_start_iter(buffer, &from);
  for (gint at = 0; at < chars; at += PIECE) {
    to = from;
    gtk_text_iter_forward_chars(&to, PIECE);
    const std::unique_ptr<gchar, g_deleter> piece(gtk_text_buffer_get_text(buffer, &from, &to, TRUE));
    fn(std::string_view(piece.get()));
    from = to;
  }
}

}  // namespace

std::u32string editor_ctrl::read_text() const {
  std::u32string out;
  // Room for typing: the kept text then grows without moving.
  const auto chars = static_cast<std::size_t>(gtk_text_buffer_get_char_count(buffer_));
  out.reserve(chars + chars / 64 + 1024);
  for_each_piece(buffer_, [&](std::string_view piece) { out += decode(piece.data(), static_cast<gint>(piece.size())); });
  return out;
}

std::string editor_ctrl::utf8_text() const {
  const auto chars = static_cast<std::size_t>(gtk_text_buffer_get_char_count(buffer_));
  std::string out;
  out.reserve(chars + chars / 8);
  for_each_piece(buffer_, [&](std::string_view piece) { out += piece; });
  return out;
}

void editor_ctrl::keep_text(std::u32string text) {
  if (text.size() != static_cast<std::size_t>(gtk_text_buffer_get_char_count(buffer_))) return;
  kept_ = std::move(text);
  kept_revision_ = revision_;
}

void editor_ctrl::buffer_changing(std::size_t pos, std::size_t removed, std::size_t inserted) {
  if (whole_) return;
  if (log_.size() >= MAX_LOGGED) {
    // The older half goes; what was made before it is made afresh.
    log_from_ = log_[MAX_LOGGED / 2 - 1].revision;
    log_.erase(log_.begin(), log_.begin() + MAX_LOGGED / 2);
  }
  log_.push_back({revision_, {pos, removed, inserted}});
}

std::optional<text_change> editor_ctrl::change_since(std::uint64_t revision) const {
  if (revision < log_from_ || revision > revision_) return std::nullopt;
  auto it = std::upper_bound(log_.begin(), log_.end(), revision,
                             [](std::uint64_t r, const logged_edit& e) { return r < e.revision; });
  if (it == log_.end()) return text_change{};
  text_change folded = it->change;
  for (++it; it != log_.end(); ++it) folded = fold_change(folded, it->change);
  return folded;
}

std::u32string_view editor_ctrl::text_view() const {
  if (kept_revision_ == revision_) return kept_;
  const std::optional<text_change> c = kept_revision_ ? change_since(*kept_revision_) : std::nullopt;
  if (!c) {
    kept_ = read_text();
  } else {
    // Only the changed span is read, and the kept text moves once.
    GtkTextIter from;
    GtkTextIter to;
    gtk_text_buffer_get_iter_at_offset(buffer_, &from, static_cast<gint>(c->pos));
    gtk_text_buffer_get_iter_at_offset(buffer_, &to, static_cast<gint>(c->pos + c->inserted));
    const std::unique_ptr<gchar, g_deleter> piece(gtk_text_buffer_get_text(buffer_, &from, &to, TRUE));
    const std::u32string inserted = decode(piece.get(), -1);
    const std::size_t size = kept_.size() - c->removed + inserted.size();
    // Grown by a little, not doubled: the text may be many megabytes.
    if (size > kept_.capacity()) kept_.reserve(size + size / 64 + 1024);
    kept_.replace(c->pos, c->removed, inserted);
  }
  kept_revision_ = revision_;
  return kept_;
}

void editor_ctrl::release_text() const {
  kept_revision_.reset();
  std::u32string().swap(kept_);
}

void editor_ctrl::user_action(bool begins) {
  in_action_ = begins;
  action_recorded_ = false;
}

void editor_ctrl::record_typed(const text_edit& e) {
  if (in_action_ && action_recorded_) {
    // Read from the buffer, which does not hold `e` yet: the kept copy
    // already counts it as made.
    history_.extend(e, [this](std::size_t from, std::size_t to) {
      GtkTextIter a;
      GtkTextIter b;
      gtk_text_buffer_get_iter_at_offset(buffer_, &a, static_cast<gint>(from));
      gtk_text_buffer_get_iter_at_offset(buffer_, &b, static_cast<gint>(to));
      const std::unique_ptr<gchar, g_deleter> piece(gtk_text_buffer_get_text(buffer_, &a, &b, TRUE));
      return decode(piece.get(), -1);
    });
  } else {
    history_.record(e, true);
  }
  action_recorded_ = in_action_;
}

void editor_ctrl::buffer_inserting(std::size_t pos, std::u32string text) {
  if (text.empty()) return;
  record_typed(text_edit{pos, {}, std::move(text)});
}

void editor_ctrl::buffer_deleting(std::size_t pos, std::u32string removed) {
  if (removed.empty()) return;
  record_typed(text_edit{pos, std::move(removed), {}});
}

void editor_ctrl::DoSetValue(const wxString& value, int flags) {
  quiet_ = true;
  if (flags & SetValue_SendEvent) {
    // A whole new text is one step, recorded as the one span that differs.
    const std::u32string before = text();
    set_whole(value, flags, true);
    quiet_ = false;
    if (auto e = diff_texts(before, text())) {
      history_.record(*e, false);
      // For what was made from the text before, the new text is that one edit.
      log_.push_back({revision_, {e->pos, e->removed.size(), e->inserted.size()}});
    }
    return;
  }
  set_whole(value, flags, false);
  quiet_ = false;
  history_.clear();
}

void editor_ctrl::set_whole(const wxString& value, int flags, bool logged) {
  whole_ = true;
  wxTextCtrl::DoSetValue(value, flags);
  whole_ = false;
  if (!logged) {
    log_.clear();
    log_from_ = revision_;
  }
  release_text();
}

void editor_ctrl::apply(const text_edit& e) {
  quiet_ = true;
  const long from = static_cast<long>(e.pos);
  Replace(from, from + static_cast<long>(e.removed.size()), to_wx(e.inserted));
  quiet_ = false;
  SetInsertionPoint(from + static_cast<long>(e.inserted.size()));
}

void editor_ctrl::Undo() {
  if (auto e = history_.undo()) apply(*e);
}

void editor_ctrl::Redo() {
  if (auto e = history_.redo()) apply(*e);
}

}  // namespace velmora::panel
