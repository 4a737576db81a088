// DocumentPanel: one tab of the main window's notebook. It holds one document
// in two views, the editable Markdown source and the read-only reader text,
// carries the caret across when the mode changes, reads aloud, walks reader
// tables, and runs the insert and table commands on the source.
//
// The work is done by the plain functions of this folder; this class wires
// them to the two text controls, the dialogs and speech.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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
#include "panel/caret_map.hpp"
#include "panel/find_match.hpp"
#include "panel/outline_tree.hpp"
#include "panel/reader_render.hpp"
#include "panel/panel_host.hpp"
#include "panel/table_text.hpp"
#include "panel/text_buffer.hpp"

class wxTextCtrl;
class wxMenu;
class wxKeyEvent;
class wxContextMenuEvent;
class wxCommandEvent;

namespace velmora {

class DocumentPanel : public wxPanel {
 public:
  // Throws panel::unholdable_text, before any window is made, when the
  // content holds what the editor cannot show.
  DocumentPanel(panel_host& frame, std::optional<std::u32string> path = std::nullopt,
                std::optional<std::u32string> source_url = std::nullopt,
                std::u32string_view content = {},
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
  mdview reader_view;
  std::u32string untitled_name;
  // UTF-8, as the file holds it: a quarter of the wide text's size.
  std::string initial_content;
  std::u32string find_text;
  std::set<std::u32string> find_filters;
  long last_find_start = -1;
  // Where the last find left the reader caret; cleared whenever the reader
  // text is rendered anew.
  std::optional<long> last_find_reader_caret;
  struct spell_occurrence {
    std::u32string word;
    std::size_t start = 0;
    std::size_t end = 0;
  };
  std::vector<spell_occurrence> spell_results;
  wxTextCtrl* editor = nullptr;
  wxTextCtrl* reader = nullptr;
  // From this many characters on, the reader's rendering of a text just
  // opened or edited is made on a worker while the user pauses, so switching
  // to the reader finds it made; shorter texts render in moments when the
  // switch comes.
  std::size_t prepare_reader_from = 200'000;
  // How much of a rendering made ahead goes into the never shown reader at
  // one time (bytes of UTF-8); the GUI thread answers the user in between.
  std::size_t reader_fill_piece = std::size_t{1} << 20;
  // Advanced by every change of the editor text; a command that reads the
  // text, waits for a dialog and then writes compares it across the dialog.
  std::uint64_t edit_count = 0;

  // Name, identity and titles.
  std::u32string display_name() const;
  std::u32string document_key() const;
  void update_tab_title();
  // Puts `initial_content` back without a change event and marks the
  // document unchanged.
  void discard_changes();
  void on_text_changed(wxCommandEvent& event);

  // Modes and reading.
  mdparser parse() const;
  wxTextCtrl* active_ctrl() const;
  std::u32string editor_text() const;
  // The same without a copy, good until the text changes.
  std::u32string_view editor_view() const;
  // The same in UTF-8, as files and the text view hold it.
  std::string editor_utf8() const;
  std::size_t source_position() const;
  void refresh_reader(std::optional<std::size_t> source_pos = std::nullopt);
  // Starts rendering the current text for the reader on a worker, unless
  // the reader shows it already or one is under way (a pause starts it).
  void prepare_reader();
  // True while a rendering made ahead of time is under way, or still going
  // into the hidden reader.
  bool preparing_reader() const { return job_ != nullptr || reader_fill_.has_value(); }
  void toggle_mode();
  void read_current();
  void read_all();
  void goto_object(const mdobject* obj);

  // Reader tables.
  void move_table_cell(bool backwards = false);
  void table_move(int row_delta, int col_delta);

  // Editing path and prompts.
  void replace_range(std::size_t start, std::size_t end, std::u32string_view replacement,
                     std::optional<std::size_t> select_start = std::nullopt,
                     std::optional<std::size_t> select_end = std::nullopt);
  std::optional<std::u32string> accessible_text_prompt(const wxString& title, const wxString& prompt,
                                                       const wxString& value = {},
                                                       bool multiline = false,
                                                       const wxString& control_name = {});
  struct prompt_answer {
    std::u32string text;
    std::size_t start = 0;
    std::size_t end = 0;
  };
  std::optional<prompt_answer> selected_or_prompt(const wxString& title, const wxString& prompt,
                                                  const wxString& default_text = {});

  // Insert commands.
  void insert_heading(int level);
  void insert_list(bool ordered = false);
  void insert_link();
  void insert_quote();
  void insert_code_block();

  // Tables in the source.
  std::optional<mdobject> source_table_at_cursor() const;
  panel::cell_pos table_cell(const mdobject& obj) const;
  void replace_table(const mdobject& obj, const table_rows& rows);
  void design_table();
  void open_table_view();
  void table_operation(std::string_view operation);

  // Keys, context menu, links.
  void keypress(wxKeyEvent& event);
  void show_context_menu(wxContextMenuEvent& event);
  // The context menu for the current mode and caret. Each item's handler is
  // bound on the menu itself, so it lives and dies with that one menu; the
  // caller owns the menu.
  wxMenu* build_context_menu();
  void activate_link(const mdobject& obj);
  // Opens a web or mail address with the desktop's handler and says whether
  // that worked; wxLaunchDefaultBrowser unless a test puts its own here.
  std::function<bool(const wxString& url)> link_launcher;

  // Find.
  // Good until the next call.
  const std::vector<DocumentMatch>& source_matches(std::u32string_view query,
                                                   const std::set<std::u32string>& filters = {}) const;
  void jump_to_source_range(std::int64_t start, std::optional<std::int64_t> end = std::nullopt,
                            std::u32string_view announce = {});
  void show_find_dialog();
  void find_next(bool backwards = false);

  // Outline.
  // Good until the next call. Brings the reader's rendering up to date
  // where a splice can.
  const std::vector<panel::outline_entry>& outline_items();
  void show_outline();

  // Spelling: asks the window to check this tab (F7, the menu, Replace all).
  void start_spellcheck();

  // The tab's state record: the eight keys in their stored order.
  nlohmann::ordered_json serialize() const;
  // Applies a record (or part of one) to a tab just built from it: the
  // changed flag, the editor caret, the mode with the reader caret, the
  // title. Throws when the record is no map or a position it needs is no
  // whole number; what was applied before stays applied.
  void restore_state(const nlohmann::ordered_json& state);

 private:
  // What was worked out from the editor text with one set of reader options
  // stays good while neither changes: the reader text (with the source blocks
  // that map carets into it), the last find's matches and the outline. A
  // repeated mode switch, find next or outline then costs no new parse.
  struct text_stamp {
    std::uint64_t revision = 0;
    ReaderOptions options;
    bool operator==(const text_stamp&) const = default;
  };
  text_stamp stamp() const;
  // Hands the heap's free pages back to the system after a whole-document
  // parse, which leaves many times the text's size free but still resident.
  static void return_free_memory();
  // The stamp of the rendering the reader holds; while the options stay the
  // same it is kept after the text changes, since the rendering of the
  // changed text is spliced into it.
  std::optional<text_stamp> reader_stamp_;
  // The reader control's text as it stands, to find what a new rendering changes.
  std::string reader_text_;
  // The comment ranges of the source the reader was rendered from, and
  // whether its blocks know their places in the reader text: what a splice needs.
  std::vector<std::pair<std::size_t, std::size_t>> reader_comments_;
  bool reader_placed_ = false;
  // `piecewise`: a long text goes into the hidden reader a piece at a time
  // on the timer (the reader has not been shown yet).
  void show_rendering(panel::reader_rendering rendering, bool piecewise = false);
  // Brings the reader's text and objects to the editor's text: the worker's
  // rendering of it, a splice, or (with `whole`) a rendering of the whole
  // text. False, with nothing rendered, when only a whole rendering would do
  // and `whole` is false.
  bool update_reader(bool whole);
  // Until the reader is first shown, its control is frozen: its text goes
  // into the buffer without the text view laying it out (see text_buffer.hpp).
  _GtkTextBuffer* reader_buffer_ = nullptr;
  bool reader_frozen_ = false;
  std::optional<panel::piecewise_insert> reader_fill_;
  static constexpr auto FILL_GAP = std::chrono::milliseconds(10);
  void finish_reader_fill();
  // Puts the rest of the text into the reader and lets its view show it.
  void thaw_reader();
  // Renders only the blocks the edits since the reader's rendering can have
  // changed and splices them in; false when only a whole rendering will do.
  bool splice_reader();
  // The rendering made ahead of time: at most one worker at a time, started
  // once the user has paused for PAUSE after opening or editing the text,
  // while the tab is on screen; the timer then looks every POLL whether it
  // is done. A result is used only while the text and options are still
  // those it was made from, and is then exactly a fresh parse; the reader
  // takes it at once, hidden, a piece at a time when it was never shown.
  static constexpr auto PAUSE = std::chrono::milliseconds(400);
  static constexpr auto POLL = std::chrono::milliseconds(100);
  static constexpr auto HIDDEN_POLL = std::chrono::seconds(1);
  std::unique_ptr<panel::rendering_job> job_;
  text_stamp job_stamp_;
  std::optional<panel::find_query> job_query_;
  // Waits for the worker and takes what it made; its find matches go into
  // their cache while the text is still the one they were found in.
  std::optional<panel::reader_rendering> take_job();
  // Frees the reader's objects and blocks once the options have moved on
  // from them, or the edits since are no longer known: nothing reads them
  // before the reader is rendered anew.
  void drop_stale_reader();
  // Whether a rendering made from `made` can be spliced to the text as it
  // is now, and whether the reader's own can.
  bool spliceable_from(const text_stamp& made) const;
  bool reader_spliceable() const;
  wxTimer prepare_timer_;
  std::chrono::steady_clock::time_point last_edit_;
  void edited();
  void on_prepare_timer(wxTimerEvent& event);
  std::vector<panel::block_span> reader_blocks_;
  struct match_cache {
    text_stamp stamp;
    std::u32string query;
    std::set<std::u32string> filters;
    std::vector<DocumentMatch> matches;
  };
  mutable std::optional<match_cache> matches_;
  std::optional<std::pair<text_stamp, std::vector<panel::outline_entry>>> outline_;
  // Keeps the outline entries of a parse of the current text.
  void parse_outline(const text_stamp& now);
  // The blocks and objects of a rendering of the current text, the reader's
  // brought up to date by a splice where it can be; nothing without one.
  std::optional<std::pair<const std::vector<panel::block_span>*, const mdview*>> current_rendering();

  // Puts text into the editor through the text boundary; `notify` raises the
  // change event (the document is marked changed).
  void set_editor_text(std::u32string_view text, bool notify);
  // True, after saying so, when the editor text changed since `count`.
  bool changed_since(std::uint64_t count);
  void read_current_item(bool interupt);
  // Block quote and code block: the selection or a prompt, wrapped by `markdown`.
  void insert_block(const wxString& title, const wxString& prompt,
                    std::u32string (*markdown)(std::u32string_view));
};

}  // namespace velmora
