#include "spelling/spell_check.hpp"

#include <algorithm>

#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>

#include "wxsupport/wx_text.hpp"
#include "speech/speak.hpp"
#include "spelling/aspell_exchanges.hpp"
#include "spelling/results_dialog.hpp"
#include "text/utf8.hpp"

namespace velmora::spelling {

using wxsupport::to_wx;

namespace {

// The editor's text around an occurrence, 50 characters on either side.
std::u32string context_of(std::u32string_view text, std::size_t start, std::size_t end) {
  const std::size_t from = start > 50 ? start - 50 : 0;
  const std::size_t to = std::min(text.size(), end + 50);
  return from < to ? std::u32string(text.substr(from, to - from)) : std::u32string();
}

}  // namespace

spell_checker::spell_checker(std::function<aspell_setup()> setup, std::function<std::u32string()> language)
    : setup_(std::move(setup)), language_(std::move(language)), mailbox_(gui_mailbox::open()) {}

spell_checker::~spell_checker() {
  // No completion runs after this; the busy notices close with their runs.
  mailbox_->close();
  for (auto& [id, r] : runs_)
    if (DocumentPanel* doc = r.tab.get()) doc->Unbind(wxEVT_DESTROY, &spell_checker::on_tab_destroyed, this);
  // Every Aspell is stopped first, so the joins that follow wait for none.
  for (auto& [id, r] : runs_) r.worker.request_stop();
  runs_.clear();
}

void spell_checker::on_tab_destroyed(wxWindowDestroyEvent& event) {
  event.Skip();
  // Children's destroy events may pass through here as well.
  const wxObject* going = event.GetEventObject();
  for (auto it = runs_.begin(); it != runs_.end();) {
    if (it->second.tab.get() == going)
      it = runs_.erase(it);  // stops its Aspell and joins its worker
    else
      ++it;
  }
}

std::vector<occurrence> spell_checker::aspell_words(const DocumentPanel& doc) {
  return spelling_words(strip_markdown_for_spelling(doc.editor_text()));
}

void spell_checker::start(DocumentPanel& doc, bool after_result) {
  aspell_setup setup = setup_();
  if (!aspell_executable(setup)) {
    wxMessageBox(ASPELL_NOT_FOUND, "Spell check", wxOK | wxICON_INFORMATION, &doc);
    return;
  }
  std::u32string language = language_();
  std::vector<occurrence> words = aspell_words(doc);
  if (words.empty()) {
    speak(U"No words to check.", true);
    return;
  }
  const std::uint64_t id = ++next_id_;
  run& r = runs_[id];
  r.tab = &doc;
  r.language = language;
  r.text = doc.editor_text();
  r.after_result = after_result;
  r.busy = std::make_unique<busy_notice>(&doc, wxString::FromUTF8("Checking spelling\u2026"));
  // One binding per run, undone when the run ends with its tab still there.
  doc.Bind(wxEVT_DESTROY, &spell_checker::on_tab_destroyed, this);

  // The worker gets copies of everything it reads and touches no window;
  // its outcome goes back through the mailbox, which outlives it.
  r.worker = std::jthread([mailbox = mailbox_, this, id, setup = std::move(setup), language = std::move(language),
                           words = std::move(words)](std::stop_token stop) {
    std::vector<occurrence> results;
    std::optional<std::string> error;
    try {
      const auto cmd = aspell_command(setup, {lang_option(language), "list"});
      if (!cmd) throw aspell_error("Aspell was not found.");
      results = misspelt_occurrences(words, misspelt_words(*cmd, distinct_words(words), CHECK_TIMEOUT, stop));
    } catch (const aspell_stopped&) {
      return;  // its tab or the window has gone: nobody to tell
    } catch (const std::exception& e) {
      results.clear();
      error = e.what();
    }
    // `this` is only used on the GUI thread, and the mailbox is closed
    // before the checker goes.
    mailbox->post([this, id, results = std::move(results), error = std::move(error)]() mutable {
      finish(id, std::move(results), std::move(error));
    });
  });
}

void spell_checker::finish(std::uint64_t id, std::vector<occurrence> results, std::optional<std::string> error) {
  auto it = runs_.find(id);
  if (it == runs_.end()) return;
  run r = std::move(it->second);
  runs_.erase(it);
  // It has posted this and is on its way out.
  r.worker.join();
  r.busy.reset();
  DocumentPanel* doc = r.tab.get();
  if (doc) doc->Unbind(wxEVT_DESTROY, &spell_checker::on_tab_destroyed, this);
  // The tab was closed while the check ran, or the window is on its way out.
  if (!doc || doc->IsBeingDeleted()) return;
  if (wxWindow* top = wxGetTopLevelParent(doc);
      top && (top->IsBeingDeleted() || (wxTheApp && wxTheApp->IsScheduledForDestruction(top))))
    return;
  if (error) {
    wxMessageBox("Spell check failed:\n" + wxString::FromUTF8(*error), "Spell check", wxOK | wxICON_ERROR, doc);
    return;
  }
  if (doc->editor_text() != r.text) {
    speak(U"The document changed during the spell check. Check it again for current results.", !r.after_result);
    return;
  }
  doc->spell_results.clear();
  for (occurrence& o : results) doc->spell_results.push_back({std::move(o.word), o.start, o.end});
  if (doc->spell_results.empty()) {
    speak(U"Spell check complete. No spelling errors found.", !r.after_result);
    return;
  }
  show_spell_results(*doc, r.language);
}

std::vector<std::u32string> spell_checker::aspell_suggestions(std::u32string_view language,
                                                              std::u32string_view word) const {
  const auto cmd = aspell_command(setup_(), {lang_option(language), "pipe"});
  if (!cmd) return {};
  return suggestions(*cmd, word);
}

void spell_checker::show_spell_results(DocumentPanel& doc, std::u32string_view language) {
  for (std::size_t index = 0; index < doc.spell_results.size();) {
    const panel::spell_occurrence entry = doc.spell_results[index];
    const std::vector<std::u32string> offered = aspell_suggestions(language, entry.word);
    enum class action { cancel, replace, replace_all, ignore, add } chosen;
    std::u32string replacement;
    {
      results_dialog dialog(&doc, entry.word, context_of(doc.editor_text(), entry.start, entry.end), offered);
      const int id = dialog.ShowModal();
      replacement = dialog.replacement();
      chosen = id == wxID_CANCEL                  ? action::cancel
               : id == dialog.replace_id          ? action::replace
               : id == dialog.replace_all_id      ? action::replace_all
               : id == dialog.add_id              ? action::add
                                                  : action::ignore;
    }
    if (chosen == action::cancel) break;
    if (chosen == action::replace) {
      const std::u32string text = doc.editor_text();
      // The text may have changed since the check: only the word itself is
      // ever replaced.
      if (entry.end > text.size() || text.compare(entry.start, entry.end - entry.start, entry.word) != 0) {
        speak(U"The word " + entry.word + U" is no longer there; passed over.", true);
        ++index;
        continue;
      }
      doc.replace_range(entry.start, entry.end, replacement);
      const long long delta = static_cast<long long>(replacement.size()) -
                              static_cast<long long>(entry.end - entry.start);
      for (panel::spell_occurrence& o : doc.spell_results)
        if (o.start > entry.start) {
          o.start = static_cast<std::size_t>(static_cast<long long>(o.start) + delta);
          o.end = static_cast<std::size_t>(static_cast<long long>(o.end) + delta);
        }
    } else if (chosen == action::replace_all) {
      replace_all(doc, entry.word, replacement);
      return;
    } else if (chosen == action::add) {
      add_to_dictionary(doc, language, entry.word);
    }
    ++index;
  }
  // Queued, not interrupting: it must not cut off "Added ..." of the last word.
  speak(U"Spell check complete.", false);
}

void spell_checker::replace_all(DocumentPanel& doc, std::u32string_view word, std::u32string_view replacement) {
  // The count is heard out before the new check's busy notice and outcome speak.
  const command_speech one_command;
  const std::u32string text = doc.editor_text();
  // The occurrences the check offered, and no others: the same letters in
  // code, an address or a tag were never the user's prose.
  std::vector<occurrence> offered;
  for (const panel::spell_occurrence& o : doc.spell_results) offered.push_back({o.word, o.start, o.end});
  const auto [replaced, count] = replace_offered(text, offered, word, replacement);
  if (count > 0) {
    const auto caret = std::min<std::size_t>(static_cast<std::size_t>(doc.editor->GetInsertionPoint()),
                                             replaced.size());
    doc.replace_range(0, text.size(), replaced, caret, caret);
  }
  speak(U"Replaced " + text::u32(std::to_string(count)) + U" occurrences.", true);
  start(doc, true);
}

void spell_checker::add_to_dictionary(DocumentPanel& doc, std::u32string_view language, std::u32string_view word) {
  try {
    const auto cmd = aspell_command(setup_(), {lang_option(language), "pipe"});
    if (!cmd) throw aspell_error("Aspell was not found.");
    const std::u32string complaint = add_word(*cmd, word);
    // Aspell exits with 0 even when it refused the word or could not save
    // the list; what it says on standard error is the truth.
    if (!complaint.empty()) throw aspell_error(text::to_utf8(complaint));
    speak(U"Added " + std::u32string(word) + U" to the personal dictionary.", true);
  } catch (const std::exception& e) {
    wxMessageBox(wxString::FromUTF8(e.what()), "Dictionary error", wxOK | wxICON_ERROR, &doc);
  }
}

}  // namespace velmora::spelling
