// Hands work from a worker thread to the GUI thread (through the toolkit's
// call-after queue), safely even when the window that started the worker is
// going by the time it finishes: after close(), nothing posted runs, and
// work already queued is dropped unrun. The workers' owners close it before
// they stop and join them.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

class wxEvtHandler;

namespace velmora::spelling {

class gui_mailbox {
 public:
  // GUI thread. Workers keep the mailbox alive through their shared_ptr.
  static std::shared_ptr<gui_mailbox> open();
  ~gui_mailbox();
  gui_mailbox(const gui_mailbox&) = delete;
  gui_mailbox& operator=(const gui_mailbox&) = delete;

  // Any thread: queues `work` to run on the GUI thread; false when closed.
  // The work should hold only plain data: if it is dropped unrun it is
  // destroyed on whichever thread drops it.
  bool post(std::function<void()> work);

  // GUI thread: nothing posted from now on runs; queued work is dropped.
  void close();

 private:
  gui_mailbox();
  std::mutex mutex_;
  wxEvtHandler* handler_ = nullptr;
};

}  // namespace velmora::spelling
