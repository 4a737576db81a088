#include "spelling/gui_mailbox.hpp"

#include <wx/app.h>
#include <wx/event.h>

namespace velmora::spelling {

std::shared_ptr<gui_mailbox> gui_mailbox::open() { return std::shared_ptr<gui_mailbox>(new gui_mailbox); }

gui_mailbox::gui_mailbox() : handler_(new wxEvtHandler) {}

gui_mailbox::~gui_mailbox() {
  // The last owner can be a worker thread, after close(); then the handler
  // is already gone and nothing of the toolkit is touched here.
  close();
}

bool gui_mailbox::post(std::function<void()> work) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!handler_) return false;
  // Queueing an event is safe from any thread; the handler cannot go while
  // the lock is held.
  handler_->CallAfter(std::move(work));
  return true;
}

void gui_mailbox::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Deleting the handler drops its queued calls unrun.
  delete handler_;
  handler_ = nullptr;
}

}  // namespace velmora::spelling
