// What the running program does with a later start on its data folder: it
// opens that start's targets and comes to the front.
#include <wx/textctrl.h>

#include "app/mywin.hpp"
#include "io/raw_markdown_url.hpp"
#include "panel/document_panel.hpp"
#include "speech/speak.hpp"
#include "wxsupport/dialog_parts.hpp"

namespace velmora {

namespace fs = std::filesystem;

namespace {

// The later start would have joined a relative file name to the working
// folder of its settings (which are this program's), and a relative working
// folder to its own current folder; this program's current folder is
// another's.
std::string as_sent(const std::string& target, const fs::path& working_directory, const fs::path& sender_folder) {
  try {
    const std::string scheme = io::split_url(target).scheme;
    if (scheme == "http" || scheme == "https") return target;
  } catch (const std::exception&) {
    return target;  // opening it reports why, as for any start
  }
  const fs::path given(target);
  if (given.is_absolute()) return target;
  fs::path base = working_directory;
  if (base.is_relative() && !sender_folder.empty()) base = sender_folder / base;
  return (base / given).string();
}

}  // namespace

void Mywin::open_handed_over(const app::handover_request& request) {
  // A modal dialog keeps the user: it comes to the front with the window
  // under it, its focused control keeps the focus, and the targets open
  // behind it.
  wxDialog* dialog = wxsupport::modal_dialog();
  if (IsIconized()) Iconize(false);
  Show();
  if (dialog)
    dialog->Raise();
  else
    Raise();
  // A window manager that keeps other windows from taking the focus marks
  // the window instead; the user finds it in the window list.
  if (!IsActive() && !(dialog && dialog->IsActive())) RequestUserAttention(wxUSER_ATTENTION_INFO);
  if (request.targets.empty()) {
    speak("Velmora is already running.", true);
  } else {
    std::vector<std::string> targets;
    for (const std::string& target : request.targets)
      targets.push_back(as_sent(target, working_directory, fs::path(request.working_directory)));
    open_startup_targets(targets);
  }
  // Also when the target was the tab already in front: the keys go to it.
  if (DocumentPanel* doc = current_document(); doc && !dialog) doc->active_ctrl()->SetFocus();
}

}  // namespace velmora
