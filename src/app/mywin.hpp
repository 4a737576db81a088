// Mywin: the program's one main window. It owns the menu bar, the notebook
// whose pages are the open documents, the settings store, the per-user
// folders, the reader options and the autosave timer, and forwards the
// document commands of its menus to the current tab. The state it keeps for
// the user (recovery files, session, bookmarks) and its spelling settings
// and dictionary downloads are small objects of their own that it owns.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <wx/frame.h>
#include <wx/timer.h>

#include "app/single_instance.hpp"
#include "app/window_logic.hpp"
#include "io/fetch.hpp"
#include "io/raw_markdown_url.hpp"
#include "panel/panel_host.hpp"
#include "spelling/aspell_location.hpp"
#include "spelling/dictionary_archive.hpp"

class wxConfigBase;
class wxMenu;
class wxMenuItem;
class wxNotebook;
class wxBookCtrlEvent;
class wxCloseEvent;
class wxKeyEvent;

namespace velmora {

class DocumentPanel;
class bookmark_store;
class dictionary_installer;
class recovery_store;
class session_store;
class spelling_options;
namespace spelling {
class spell_checker;
}

// The absolute folder of the running program.
std::filesystem::path application_directory();
// The per-user data folder outside the application folder.
std::filesystem::path safe_user_data_directory();
// What the program's folders are chosen from (portable mode, the toolkit's
// folders, the environment); reading it creates nothing.
app::folder_inputs current_folder_inputs();

class Mywin : public wxFrame, public panel_host {
 public:
  Mywin(wxWindow* parent, const wxString& title, long long autosave_seconds = 30);
  ~Mywin() override;

  // What every tab asks of its window.
  wxNotebook* notebook() override { return notebook_; }
  const ReaderOptions& reader_options() const override { return reader_options_; }
  std::u32string next_untitled_name() override;
  void update_frame_title() override;
  void start_spellcheck(DocumentPanel& doc) override;

  // Folders and settings, in the order the constructor sets them.
  wxString base_title;
  std::filesystem::path application_directory;
  bool portable = false;
  std::filesystem::path data_directory;
  std::filesystem::path settings_file;
  std::unique_ptr<wxConfigBase> config;
  std::filesystem::path default_documents_directory;
  std::filesystem::path working_directory;
  int untitled_counter = 0;
  bool closing = false;
  std::map<std::string, wxMenuItem*> option_items;
  long long autosave_seconds = 0;
  wxTimer autotimer;
  // Time limits of a fetch and the hosts of raw-address conversion; tests
  // shorten the one and point the other at loopback.
  io::fetch_limits network_limits;
  io::raw_url_hosts url_hosts;

  // What the window owns, for its commands and for tests.
  recovery_store& recovery() { return *recovery_; }
  bookmark_store& bookmarks() { return *bookmarks_; }
  spelling_options& spell_options() { return *spelling_; }
  dictionary_installer& dictionaries() { return *dictionaries_; }
  // The spell checks of every tab; none once the window is going.
  spelling::spell_checker* spell_checker() { return spell_checker_.get(); }

  // Start-up, once the window is shown and the main loop runs: the recovery
  // question, the session, an untitled tab when none is open, the autosave
  // timer, then the targets that came in the meantime. The first call does
  // it; later ones do nothing.
  void start_documents();
  bool documents_started() const { return documents_started_; }
  // How long the window waits for its first activation before it starts the
  // documents anyway (there is no window manager to activate it).
  static constexpr int START_WITHOUT_ACTIVATION_MS = 1000;

  // Tabs. add_document throws panel::unholdable_text for content the editor
  // cannot hold; no tab is added then.
  DocumentPanel* current_document() const;
  std::vector<DocumentPanel*> documents() const;
  DocumentPanel* add_document(std::optional<std::u32string> path = std::nullopt,
                              std::optional<std::u32string> source_url = std::nullopt,
                              std::u32string_view content = {},
                              std::optional<std::u32string> title = std::nullopt, bool select = true);
  int find_open_path(std::u32string_view path) const;
  void new_document(); void close_current_tab(); void next_tab(); void previous_tab();
  void on_page_changed(wxBookCtrlEvent& event);

  // Writes the settings store to its file. When that fails, the user is
  // shown why in a "Settings error" box (the toolkit's own report is held
  // back, so it is shown once) and false comes back; the change still holds
  // until the program ends.
  bool store_settings();

  // Menus and reader options.
  void make_menu();
  wxMenuItem* bind_menu(wxMenu* menu, int item_id, const wxString& label, std::function<void()> handler);
  void toggle_reader_option(const std::string& option);

  // Commands forwarded to the current tab; with none, each does nothing.
  void undo(); void redo(); void togglemode(); void read_current(); void read_all();
  void insert_heading(int level); void insert_bullet_list(); void insert_numbered_list(); void insert_link();
  void insert_quote(); void insert_code_block(); void insert_table(); void open_table_view();
  void find_dialog(); void find_next(); void find_previous(); void spellcheck(); void document_outline();

  // Error log: one line per failure of the work nobody asked for; never throws.
  std::filesystem::path error_log_file() const;
  void log_error(std::string_view context, const std::exception& error) noexcept;
  void log_error(std::string_view context, std::string_view message) noexcept;
  // Runs a handler; an error escaping it is logged and the program goes on.
  void guarded(std::string_view what, const std::function<void()>& handler) noexcept;

  // Opening, saving and closing documents. open_path opens (creating it when
  // missing) or selects the tab of one file and throws document_error or an
  // encoding error; open_url fetches one address into a new tab and throws
  // fetch_error or url_error; no tab is added when either throws.
  DocumentPanel* open_path(std::u32string_view path, bool select = true);
  DocumentPanel* open_url(std::u32string_view url, bool select = true);
  void open_startup_target(const std::string& target);
  // Queues targets (the command line's, a later start's) behind those
  // already waiting. They open in order, a few at a time between other
  // events, so the window answers while thousands open: each opens once the
  // one before it is open or its error box has been answered. Before the
  // start-up documents are in, they wait and open after them; once the
  // window is closing, none opens. `after_start`: the first start's command
  // line, whose first target's words queue behind what the start itself
  // said (the recovered count, the tab it landed on).
  void open_startup_targets(const std::vector<std::string>& targets, bool after_start = false);
  // Targets queued and not opened yet.
  std::size_t waiting_targets() const { return waiting_targets_.size(); }
  // How long one turn of opening may keep the window from other events; it
  // opens at least one target.
  static constexpr int TARGET_TURN_MS = 200;
  // A later start's targets, opened as its own command line would have
  // opened them; the window comes to the front either way.
  void open_handed_over(const app::handover_request& request);
  void openfile();
  // The Open dialog's files in order, each error shown on its own.
  void open_paths(const std::vector<wxString>& paths);
  bool save_document(DocumentPanel* doc, bool force_save_as = false);
  bool savefile(); bool saveas();
  bool confirm_close_document(DocumentPanel* doc);
  void close_app(wxCloseEvent* event);

  // Statistics and the working directory; set_working_directory takes,
  // stores and announces the folder chosen in the dialog.
  void show_statistics();
  void choose_working_directory();
  void set_working_directory(const wxString& folder);

  // Bookmarks: one store for every document, kept in "bookmarks.json".
  // save_bookmarks shows a failure in a box, never throws.
  std::filesystem::path bookmark_file() const;
  void load_bookmarks(); void save_bookmarks(); void add_bookmark(); void show_bookmarks();
  void jump_to_bookmark(const nlohmann::ordered_json& record);

  // Recovery files: the unsaved text of every changed tab, one file each
  // (recovery_store says which and how); the autosave tick writes them, then
  // the session file, which holds every tab's state and the selected tab.
  std::filesystem::path recovery_file_for_key(std::u32string_view document_key) const;
  std::filesystem::path recovery_file(const DocumentPanel& doc);
  void clear_recovery_file(const std::filesystem::path& file);
  void clear_recovery(const DocumentPanel& doc);
  void write_recovery(const DocumentPanel& doc);
  void recover_autosaves(); void autosave_all();
  std::filesystem::path session_file() const;
  void save_session(); void restore_session();
  // On SIGTERM or SIGHUP (a logout, a shut-down): stores what a tick stores,
  // from the main loop, then ends the process by that signal.
  void end_on_signal(int signal_number);

  // Aspell and the spelling options (spelling_options has the settings).
  spelling::aspell_setup aspell_setup() const;
  std::optional<std::filesystem::path> aspell_executable() const;
  std::optional<std::filesystem::path> bundled_aspell_executable() const;
  std::optional<spelling::command_line> aspell_command(const std::vector<std::string>& args) const;
  std::vector<std::u32string> available_aspell_languages() const;  // blocks for up to 20 seconds
  void choose_spell_language(); void choose_aspell_executable();
  // Stores, flushes and announces the override the file dialog gave.
  void set_aspell_path(const wxString& path);

  // Spelling dictionaries: the manager and the address dialog here; the
  // downloads, each on a worker thread of its own, are dictionary_installer's.
  void manage_dictionaries(); void install_dictionary(); void install_dictionary_from_url();
  void download_dictionary_archive(const std::string& url, const std::string& display_name = {});
  spelling::install_counts _safe_extract_dictionary_zip(const std::filesystem::path& archive_path,
                                                        std::string_view package_name) const;
  // Stops every spell check and download and waits for their workers.
  void stop_background_work();

 private:
  void choose_folders_and_settings();
  void on_char_hook(wxKeyEvent& event);
  // Title, focus and speech for the tab now selected.
  void announce_current_tab();
  // One store, under one new revision: every changed tab's recovery file
  // written (with `every_changed_tab` false only those of tabs that have
  // one), then the session; only once the session is stored do the files of
  // unchanged tabs and the older copies go, so that after a crash at any
  // moment the newest copy of each text is still there. Says whether the
  // session was stored.
  bool store_recovery_and_session(bool every_changed_tab);
  // Before a changed tab's file is written: the text being saved becomes the
  // tab's newest stored copy, so a crash during the save brings back that
  // text or the file holding it, never an older copy marked changed.
  void store_before_save(const DocumentPanel& doc);
  void settle_failed_save_as(const DocumentPanel& doc);
  // Runs `command` on the current tab, if there is one.
  void with_document(const std::function<void(DocumentPanel&)>& command);
  void queue_start_documents();
  // Opens waiting targets for one turn, then lets other events in; runs
  // when the loop is idle.
  void open_waiting_targets();
  void schedule_waiting_targets();
  // While start-up or queued targets bring tabs in, the title keeps still;
  // it is set once they are in, so a screen reader reads no passing name.
  bool title_settling() const;

  std::unique_ptr<recovery_store> recovery_;
  // What the start read of the stored session, read before the recovery
  // question so that each document's newest copy is known when it is asked;
  // restore_session takes it.
  std::optional<nlohmann::ordered_json> stored_session_;
  bool session_read_ = false;
  // Documents whose newest copy is a recovery file holding what their file
  // holds: the state the session's tab of each comes back with, unchanged.
  std::map<std::u32string, nlohmann::ordered_json> saved_copies_;
  std::unique_ptr<session_store> session_;
  std::unique_ptr<bookmark_store> bookmarks_;
  // Before the workers that read it, so it goes after them.
  std::unique_ptr<spelling_options> spelling_;
  // Created before any tab, stopped before the tabs go.
  std::unique_ptr<spelling::spell_checker> spell_checker_;
  std::unique_ptr<dictionary_installer> dictionaries_;

  bool start_queued_ = false;
  bool starting_documents_ = false;
  bool documents_started_ = false;
  std::deque<std::string> waiting_targets_;
  bool opening_targets_ = false;
  bool next_target_continues_start_ = false;
  wxTimer start_fallback_;

  wxNotebook* notebook_ = nullptr;
  ReaderOptions reader_options_;
  bool deleting_page_ = false;
  unsigned page_changes_ = 0;  // page changes the notebook has reported
};

}  // namespace velmora
