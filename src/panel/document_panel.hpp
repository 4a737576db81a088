// DocumentPanel: one tab of the main window's notebook. It holds one document
// in two views, the editable Markdown source and the read-only reader text,
// carries the caret across when the mode changes, reads aloud, walks reader
// tables, and runs the insert and table commands on the source.
//
// The work is done by the plain functions and classes of this folder (what
// is worked out from the text is kept by `reader_cache`); this class wires
// them to the two text controls, the dialogs, the timer and speech.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <wx/panel.h>
#include <wx/timer.h>

#include "engine/mdparser.hpp"
#include "engine/mdview.hpp"
#include "io/file_state.hpp"
#include "panel/caret_map.hpp"
#include "panel/editor_ctrl.hpp"
#include "panel/find_match.hpp"
#include "panel/outline_tree.hpp"
#include "panel/panel_host.hpp"
#include "panel/reader_cache.hpp"
#include "panel/table_text.hpp"

class wxMenu;
class wxKeyEvent;
class wxContextMenuEvent;
class wxCommandEvent;

namespace velmora {

class DocumentPanel;

namespace panel {

// A misspelt occurrence found by the last spell check, with editor offsets.
struct spell_occurrence { std::u32string word; std::size_t start = 0, end = 0; };
// What `selected_or_prompt` gives: the text entered and the selection it replaces.
struct prompt_answer { std::u32string text; std::size_t start = 0, end = 0; };
// From how many characters on the reader of a text just opened or edited is
// rendered on a worker while the user pauses (shorter ones render in
// moments), and how much (UTF-8 bytes) of a rendering made ahead goes into
// the never shown reader at one time.
struct reader_ahead_limits {
  std::size_t from = 200'000;
  std::size_t piece = std::size_t{1} << 20;
};

// Gives the focus to `ctrl`, the editor or the reader of `doc`, as a command
// that changed or moved in that tab ends. When another tab came in front of
// it while the command's dialog was open, the tab comes back to the front
// first, so the window's title and speech name the tab the keys now go to:
// they never go to a tab that is not on screen.
void take_focus(DocumentPanel& doc, wxWindow* ctrl);
// The tab's context menu for its mode and caret; its handlers are bound on
// the menu itself, and the caller owns it.
wxMenu* build_context_menu(DocumentPanel& doc);

}  // namespace panel

class DocumentPanel : public wxPanel {
  // First of the members: `reader_view` is its view.
  panel::reader_cache cache_;

 public:
  // Throws panel::unholdable_text, before any window is made, when the
  // content holds what the editor cannot show.
  DocumentPanel(panel_host& frame, std::optional<std::u32string> path = std::nullopt,
                std::optional<std::u32string> source_url = std::nullopt, std::u32string_view content = {},
                std::optional<std::u32string> title = std::nullopt);
  bool AcceptsFocus() const override { return false; }
  bool AcceptsFocusFromKeyboard() const override { return false; }

  panel_host& frame;
  std::optional<std::u32string> path;
  std::optional<std::u32string> source_url;
  bool changed = false;
  bool readonly = false;
  int table_row = 0;
  int table_col = 0;
  // The objects of the reader's rendering, replaced whenever it is rendered anew.
  const mdview& reader_view = cache_.view();
  std::u32string untitled_name;
  std::string initial_content;  // UTF-8, as the file holds it: a quarter of the wide text's size
  // What the tab knows of its file, so that a save does not write over what
  // another program put there since the tab read or wrote it. A stored copy
  // brings it up to date (the digest worked out once, a stamp vouched for
  // again), which a const `serialize` may do.
  mutable io::file_baseline file_state;
  std::u32string find_text;
  std::set<std::u32string> find_filters;
  long last_find_start = -1;
  std::vector<panel::spell_occurrence> spell_results;
  panel::editor_ctrl* editor = nullptr;
  wxTextCtrl* reader = nullptr;
  panel::reader_ahead_limits reader_ahead;

  std::u32string display_name() const;
  std::u32string document_key() const;
  void update_tab_title();
  void discard_changes();  // puts `initial_content` back, unchanged, without a change event
  void on_text_changed(wxCommandEvent& event);

  mdparser parse() const;
  wxTextCtrl* active_ctrl() const;
  std::u32string editor_text() const;
  std::size_t source_position() const;
  void refresh_reader(std::optional<std::size_t> source_pos = std::nullopt);
  void prepare_reader();  // renders ahead on a worker, unless the reader is current or one runs
  bool preparing_reader() const { return cache_.busy(); }
  void toggle_mode();
  void read_current();
  void read_all();
  void goto_object(const mdobject* obj);
  void move_table_cell(bool backwards = false);
  void table_move(int row_delta, int col_delta);

  void replace_range(std::size_t start, std::size_t end, std::u32string_view replacement,
                     std::optional<std::size_t> select_start = std::nullopt,
                     std::optional<std::size_t> select_end = std::nullopt);
  std::optional<std::u32string> accessible_text_prompt(const wxString& title, const wxString& prompt,
                                                       const wxString& value = {}, bool multiline = false,
                                                       const wxString& control_name = {});
  std::optional<panel::prompt_answer> selected_or_prompt(const wxString& title, const wxString& prompt,
                                                  const wxString& default_text = {});
  void insert_heading(int level);
  void insert_list(bool ordered = false);
  void insert_link();
  void insert_quote();
  void insert_code_block();

  std::optional<mdobject> source_table_at_cursor() const;
  panel::cell_pos table_cell(const mdobject& obj) const;
  // Writes `rows` over the table `source` read from the editor's present
  // text: only what changed against `origin` (where the rows and columns
  // came from); an unchanged table is left as it stands.
  void replace_table(const mdobject& obj, const panel::table_source& source, const table_rows& rows,
                     const panel::table_origin& origin);
  void design_table();
  void open_table_view();
  void table_operation(std::string_view operation);

  void keypress(wxKeyEvent& event);
  void show_context_menu(wxContextMenuEvent& event);
  void activate_link(const mdobject& obj);

  // Good until the next call.
  const std::vector<DocumentMatch>& source_matches(std::u32string_view query,
                                                   const std::set<std::u32string>& filters = {}) const;
  void jump_to_source_range(std::int64_t start, std::optional<std::int64_t> end = std::nullopt,
                            std::u32string_view announce = {});
  void show_find_dialog();
  void find_next(bool backwards = false);
  // Good until the next call. Brings the reader's rendering up to date where a splice can.
  const std::vector<panel::outline_entry>& outline_items();
  void show_outline();
  void start_spellcheck();  // asks the window to check this tab

  nlohmann::ordered_json serialize() const;  // the tab's state record, its nine keys in their stored order
  // Applies a record (or part of one) to a tab just built from it. Throws when the record is no
  // map or a position it needs is no whole number; what was applied before stays applied.
  void restore_state(const nlohmann::ordered_json& state);

 private:
  // Where the last find left the reader caret; cleared whenever the reader is rendered anew.
  std::optional<long> last_find_reader_caret;
  // Advanced by every change of the editor text: a command that waits for a dialog compares it across.
  std::uint64_t edit_count = 0;
  std::u32string_view editor_view() const;  // without a copy, good until the text changes
  void take_focus(wxWindow* ctrl) { panel::take_focus(*this, ctrl); }
  // The table at the cursor as the editor's `text` holds it; none, with the
  // reason spoken, when there is no table there or it cannot be rewritten.
  // The source refers to `text`, which must outlive it.
  std::optional<std::pair<mdobject, panel::table_source>> table_at_cursor(std::u32string_view text);
  // Hands the heap's free pages back to the system after a whole-document parse.
  static void return_free_memory();
  // Until the reader is first shown, its control is frozen: its text goes
  // into the buffer without the text view laying it out (see text_buffer.hpp).
  _GtkTextBuffer* reader_buffer_ = nullptr;
  bool reader_frozen_ = false;
  void thaw_reader();  // puts the rest of the text in and lets the view show it
  // Renders ahead once the user has paused after opening or editing, while
  // the tab is on screen, then polls the worker and fills the hidden reader.
  wxTimer prepare_timer_;
  std::chrono::steady_clock::time_point last_edit_;
  void edited();
  void on_prepare_timer(wxTimerEvent& event);
  // `notify` raises the change event (the document is marked changed).
  void set_editor_text(std::u32string_view text, bool notify);
  bool changed_since(std::uint64_t count);  // true, after saying so, when the text changed since `count`
  void read_current_item(bool interupt);
  void insert_block(const wxString& title, const wxString& prompt, std::u32string (*markdown)(std::u32string_view));
};

}  // namespace velmora
