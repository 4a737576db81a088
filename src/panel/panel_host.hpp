// What a document panel needs of the window that holds it. The main window
// implements it; tests use a small frame of their own.
#pragma once

#include <string>

#include "engine/mdparser.hpp"

class wxNotebook;
class wxString;

namespace velmora {
class DocumentPanel;
}

namespace velmora {

class panel_host {
 public:
  virtual ~panel_host() = default;
  // The notebook whose pages are the panels; a panel is created as its child.
  virtual wxNotebook* notebook() = 0;
  // The reader options every parser of a panel is given.
  virtual const ReaderOptions& reader_options() const = 0;
  // "Untitled " and the next number of the window's counter.
  virtual std::u32string next_untitled_name() = 0;
  // Renews the window title from the current tab.
  virtual void update_frame_title() = 0;
  // Starts a spell check of `doc`; a window without spelling does nothing.
  virtual void start_spellcheck(DocumentPanel& doc) { (void)doc; }
  // Opens a web or mail address of a link with the desktop's handler and
  // says whether that worked (a test window records it instead).
  virtual bool launch_link(const wxString& url);
};

}  // namespace velmora
