// `speak`, the one way the program announces anything, and the program-wide
// speaker it goes through.
//
// Start-up calls `create_speaker()` once, on the main thread, before the
// command line is read and before any window exists. It builds the automatic
// output of this system; a failure other than a back-end declining (for
// example a screen reader's client library missing from its folder) comes
// out of it, and start-up then reports it and exits with status 1. From then
// on `speak` hands every text to `speaker()`, which lives until the process
// ends.
#pragma once

#include <charconv>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "speech/output.hpp"

namespace velmora {

// Builds the speaker: `speech::Auto` on this system's platform. Throws
// std::logic_error when a speaker already exists.
speech::Output& create_speaker();
// The same with a given output (another platform, or a test's).
speech::Output& create_speaker(std::unique_ptr<speech::Output> output);
// Throws std::logic_error before create_speaker.
speech::Output& speaker();

// Receives every error of the speech output that `speak` met. Until one is
// set, the error's text goes to standard error as one line. Called on the
// thread that spoke; it must not throw.
using speech_failure_handler = std::function<void(const std::exception& error)>;
void set_speech_failure_handler(speech_failure_handler handler);

// `interupt` true asks the chosen back-end to cut off speech in progress
// first. A failure of the speech output is never the failure of the command
// that spoke: it goes to the speech failure handler and `speak` returns.
// Byte strings are strict UTF-8: an invalid one throws text::utf8_error and
// nothing is spoken.
void speak(std::u32string_view text, bool interupt = false);
void speak(std::string_view utf8, bool interupt = false);
void speak(const char* utf8, bool interupt = false);
void speak(const std::string& utf8, bool interupt = false);
void speak(const std::u32string& text, bool interupt = false);
void speak(const char32_t* text, bool interupt = false);

// One command's announcements, heard to the end. A command that speaks more
// than once holds one of these while it runs: its first announcement
// interrupts what earlier commands said, as every announcement does, and
// each later one is queued behind it (its `interupt` taken as false), so a
// result or a change of mode that the command reports is not cut off by the
// same command's next words. One opened while another lives (a command that
// runs another) joins the outer one. Per thread; the GUI thread's commands
// are the ones that speak. `continues` true: the command carries on from an
// earlier one whose words may still be heard (the start's command line after
// its recovery and session), so none of its announcements interrupts.
class command_speech {
 public:
  explicit command_speech(bool continues = false);
  ~command_speech();
  command_speech(const command_speech&) = delete;
  command_speech& operator=(const command_speech&) = delete;
};

// A number is spoken as its decimal text (shortest form for floating point).
template <class T>
requires std::is_arithmetic_v<T> &&
    (!std::is_same_v<T, bool>)void speak(T number, bool interupt = false) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, number);
  std::u32string text(buf, r.ptr);
  speak(std::u32string_view(text), interupt);
}

}  // namespace velmora
