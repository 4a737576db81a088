// The spell check of one tab: the words of its spell-checkable text go once
// each to Aspell on a worker thread behind a busy notice; the outcome comes
// back to the GUI thread, which reports a failure, says that nothing was
// found, or walks the user through the results one dialog at a time.
//
// One spell_checker serves the whole window and owns every check's worker.
// Closing a check's tab stops its Aspell and joins its worker before the tab
// is gone; the checker's end (the window closing) does the same for every
// check still running. A stopped check reports nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <wx/event.h>
#include <wx/weakref.h>

#include "panel/document_panel.hpp"
#include "spelling/aspell_location.hpp"
#include "spelling/busy_notice.hpp"
#include "spelling/gui_mailbox.hpp"
#include "spelling/spelling_text.hpp"

namespace velmora::spelling {

class spell_checker {
 public:
  // Where Aspell is and the language to check in, read when they are needed
  // (both on the GUI thread).
  spell_checker(std::function<aspell_setup()> setup, std::function<std::u32string()> language);
  ~spell_checker();
  spell_checker(const spell_checker&) = delete;
  spell_checker& operator=(const spell_checker&) = delete;

  // Starts a check of `doc` and returns at once (F7, the menu, Replace all).
  // `after_result`: the check is part of a command that has just said its
  // result (Replace all's count), and what its completion says is queued
  // behind that instead of cutting it off.
  void start(DocumentPanel& doc, bool after_result = false);

  // Every word of the tab's editor text with its offsets, in order.
  static std::vector<occurrence> aspell_words(const DocumentPanel& doc);

  // Aspell's suggestions for `word`; empty on any failure. Blocks for up to
  // 15 seconds.
  std::vector<std::u32string> aspell_suggestions(std::u32string_view language, std::u32string_view word) const;

  // The walk over `doc.spell_results`, one modal dialog per occurrence.
  void show_spell_results(DocumentPanel& doc, std::u32string_view language);

  // Checks started and not yet completed.
  std::size_t running() const { return runs_.size(); }

 private:
  struct run {
    wxWeakRef<DocumentPanel> tab;
    std::unique_ptr<busy_notice> busy;
    std::u32string language;
    std::u32string text;  // the editor text the check was made of
    bool after_result = false;
    // Last, so it is the first to go: stopped and joined before the rest.
    std::jthread worker;
  };
  void on_tab_destroyed(wxWindowDestroyEvent& event);
  void finish(std::uint64_t id, std::vector<occurrence> results, std::optional<std::string> error);
  void add_to_dictionary(DocumentPanel& doc, std::u32string_view language, std::u32string_view word);
  void replace_all(DocumentPanel& doc, std::u32string_view word, std::u32string_view replacement);

  std::function<aspell_setup()> setup_;
  std::function<std::u32string()> language_;
  std::shared_ptr<gui_mailbox> mailbox_;
  std::map<std::uint64_t, run> runs_;
  std::uint64_t next_id_ = 0;
};

// The texts the user hears or reads.
inline constexpr const char* ASPELL_NOT_FOUND =
    "Aspell was not found. Put the bundled 32-bit Aspell runtime in the aspell folder next to Velmora, "
    "or set an advanced executable override in Options.";

}  // namespace velmora::spelling
