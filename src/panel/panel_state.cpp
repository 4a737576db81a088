// DocumentPanel state record: the snapshot of a tab that the session and the
// recovery files keep, and applying one to a freshly built tab.
#include <filesystem>
#include <stdexcept>

#include <wx/textctrl.h>

#include "panel/document_panel.hpp"
#include "panel/state_record.hpp"
#include "text/utf8.hpp"

namespace velmora {

nlohmann::ordered_json DocumentPanel::serialize() const {
  panel::tab_state st;
  st.path = path;
  st.source_url = source_url;
  st.content = editor_text();
  st.changed = changed;
  st.readonly = readonly;
  st.editor_position = static_cast<std::size_t>(editor->GetInsertionPoint());
  st.reader_source_position = source_position();
  st.untitled_name = untitled_name;
  if (path && !path->empty()) {
    // What the stored copy says of the file is what a save of the tab
    // brought back from it is judged by.
    io::bring_up_to_date(file_state, std::filesystem::path(text::to_utf8(*path)), initial_content);
    st.file = io::file_value(file_state);
  }
  return panel::state_record(st);
}

void DocumentPanel::restore_state(const nlohmann::ordered_json& state) {
  if (!state.is_object()) throw std::invalid_argument("a tab state record must be a map");
  auto value = [&state](const char* key) -> const nlohmann::ordered_json* {
    const auto it = state.find(key);
    return it == state.end() ? nullptr : &*it;
  };
  const auto* changed_value = value("changed");
  changed = changed_value && panel::truthy(*changed_value);

  // Stored positions may come from anywhere: held to the text at both ends.
  const auto* stored = value("editor_position");
  const std::size_t editor_pos = panel::clamp_position(
      stored ? panel::whole_number(*stored) : 0, static_cast<std::size_t>(editor->GetLastPosition()));
  editor->SetInsertionPoint(static_cast<long>(editor_pos));

  const auto* readonly_value = value("readonly");
  if (readonly_value && panel::truthy(*readonly_value)) {
    const auto* reader_pos = value("reader_source_position");
    refresh_reader(reader_pos ? panel::clamp_position(panel::whole_number(*reader_pos),
                                                      static_cast<std::size_t>(editor->GetLastPosition()))
                              : editor_pos);
    readonly = true;
    // Focus stays where it is, unless it would stay on the editor once hidden.
    const bool editor_focused = wxWindow::FindFocus() == editor;
    editor->Hide();
    reader->Show();
    Layout();
    if (editor_focused) reader->SetFocus();
  }
  update_tab_title();
}

}  // namespace velmora
