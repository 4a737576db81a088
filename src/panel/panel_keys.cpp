// DocumentPanel keys and link launching: the toolkit's key event mapped onto
// the tab's key table, the command that comes out run on this tab, and the
// launch of web and mail links under the reader caret.
#include <algorithm>

#include <wx/textctrl.h>

#include "panel/document_panel.hpp"
#include "panel/key_dispatch.hpp"
#include "panel/link_target.hpp"
#include "wxsupport/wx_text.hpp"
#include "speech/speak.hpp"

namespace velmora {
namespace {

// Maps toolkit key codes onto the key table's names; both Enter keys become one name, and every
// other key is `other`, left to the code and character in key_input.
panel::named_key named(int code) {
  switch (code) {
    case WXK_F3: return panel::named_key::f3;
    case WXK_F7: return panel::named_key::f7;
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER: return panel::named_key::enter;
    case WXK_RIGHT: return panel::named_key::right;
    case WXK_LEFT: return panel::named_key::left;
    case WXK_DOWN: return panel::named_key::down;
    case WXK_UP: return panel::named_key::up;
    default: return panel::named_key::other;
  }
}

}  // namespace

// Packs the event into key_input, finds the object under the reader caret, asks dispatch_key for a
// command and runs that command on this tab.
void DocumentPanel::keypress(wxKeyEvent& event) {
  panel::key_input key;
  key.code = event.GetKeyCode();
  key.key = named(key.code);
  const int unicode = event.GetUnicodeKey();
  // Keys without a character report WXK_NONE; ch is then 0.
  key.ch = unicode == WXK_NONE ? 0 : static_cast<char32_t>(unicode);
  key.ctrl = event.ControlDown();
  key.shift = event.ShiftDown();
  key.alt = event.AltDown();

  // In edit mode no reader position is looked up: pos stays 0 and `here` null.
  const auto pos = readonly ? static_cast<std::size_t>(reader->GetInsertionPoint()) : 0;
  const mdobject* here = readonly ? reader_view.object_at_pos(pos) : nullptr;
  const panel::key_action a = panel::dispatch_key(key, readonly, here ? std::string_view(here->type) : "");
  // a.flag picks the previous object rather than the next one, of a.kind and a.level, counted from
  // the caret.
  auto navigate = [&] {
    goto_object(a.flag ? reader_view.prev_object(pos, a.kind, a.level) : reader_view.next_object(pos, a.kind, a.level));
  };

  using panel::key_command;
  switch (a.command) {
    // Skip lets the focused control handle the key as usual.
    case key_command::pass: event.Skip(); return;
    case key_command::find_dialog: return show_find_dialog();
    case key_command::find_next: return find_next(a.flag);
    case key_command::outline: return show_outline();
    case key_command::spellcheck: return start_spellcheck();
    case key_command::toggle_mode: return toggle_mode();
    case key_command::insert_heading: return insert_heading(a.level);
    case key_command::insert_list: return insert_list(a.flag);
    case key_command::insert_link: return insert_link();
    case key_command::insert_quote: return insert_quote();
    case key_command::table_view: return open_table_view();
    case key_command::activate_link: return activate_link(*here);
    case key_command::move_table_cell: return move_table_cell(a.flag);
    case key_command::table_move: return table_move(a.row_delta, a.col_delta);
    case key_command::navigate: return navigate();
    // The table walk's cursor starts again at the first cell, since table_cell falls back on it in
    // reader mode.
    case key_command::table_navigate:
      table_row = 0;
      table_col = 0;
      return navigate();
    case key_command::read_current: return read_current();
    case key_command::container_jump: {
      if (!here) {
        speak("No container here.", true);
        return;
      }
      // a.flag goes to the container's start, otherwise to its end, held within the reader's text.
      // For a type of "block_quote" the words are "Start of block quote." or "After block quote."
      const std::size_t target = a.flag ? here->start : here->end;
      reader->SetInsertionPoint(std::min<long>(static_cast<long>(target), reader->GetLastPosition()));
      std::u32string label(here->type.begin(), here->type.end());
      std::replace(label.begin(), label.end(), U'_', U' ');
      speak((a.flag ? U"Start of " : U"After ") + label + U".", true);
      return;
    }
  }
}

// An object without a target is classified as an empty string. Empty and refused verdicts are only
// spoken; otherwise the window launches the cleaned target and the outcome is spoken.
void DocumentPanel::activate_link(const mdobject& obj) {
  const text::shared_text* target = obj.extra.text(extra_key::target);
  const panel::link_decision d = panel::classify_link(target ? target->str() : std::u32string());
  if (d.verdict == panel::link_verdict::empty) {
    speak("This link has no launchable destination.", true);
    return;
  }
  if (d.verdict == panel::link_verdict::refused) {
    speak("This link type cannot be launched safely.", true);
    return;
  }
  if (frame.launch_link(wxsupport::to_wx(d.target)))
    speak(U"Opening link: " + obj.text, true);
  else
    speak("Could not open the link.", true);
}

}  // namespace velmora
