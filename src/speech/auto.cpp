// Registration of the back-ends per operating system, and `Auto`.
#include "speech/auto.hpp"

#include <algorithm>
#include <exception>

#include "speech/app_paths.hpp"
#include "speech/backends.hpp"

namespace velmora::speech {
namespace {

template <class T>
output_class registered() {
  return {&T::attributes(), [](const platform::services& p) { return std::make_unique<T>(p); }};
}

// Registration order per system; fixed for the life of the process.
std::vector<output_class> registered_for(const std::string& os) {
  if (os == "Windows")
    return {registered<NVDA>(),       registered<Jaws>(),         registered<SAPI5>(),
            registered<WindowEyes>(), registered<SystemAccess>(), registered<Dolphin>(),
            registered<PCTalker>()};
  if (os == "Darwin") return {registered<VoiceOver>()};
  if (os == "Linux") return {registered<SpeechDispatcher>(), registered<ESpeak>()};
  return {};
}

output_info auto_info() {
  output_info i;
  i.class_name = "Auto";
  return i;
}

}  // namespace

std::vector<output_class> get_output_classes(const platform::services& p) {
  auto classes = registered_for(p.system->os_name());
  std::stable_sort(classes.begin(), classes.end(),
                   [](const output_class& a, const output_class& b) {
                     return a.info->priority < b.info->priority;
                   });
  return classes;
}

std::vector<std::pair<std::filesystem::path, std::vector<std::filesystem::path>>> find_datafiles(
    const platform::services& p) {
  if (p.system->os_name() != "Windows") return {};
  std::vector<std::filesystem::path> dlls;
  const auto folder = app_paths::module_path(app_paths::component::speechkit, p) / "lib";
  for (auto& f : p.files->list(folder))
    if (f.extension() == ".dll") dlls.push_back(f);
  return {{std::filesystem::path("speechkit") / "lib", dlls}};
}

Auto::Auto(const platform::services& p) : Auto(get_output_classes(p), p) {}

Auto::Auto(const std::vector<output_class>& classes, const platform::services& p)
    : Output(auto_info(), skip_base) {
  for (const auto& c : classes) {
    try {
      outputs.push_back(c.make(p));
    } catch (const OutputError&) {
      // declined: this back-end cannot be used on this machine
    }
  }
}

Output* Auto::get_first_available_output() {
  for (auto& o : outputs)
    if (o->is_active()) return o.get();
  return nullptr;
}

bool Auto::speak(std::u32string_view text, bool interrupt) {
  // A back-end whose failure made it inactive (a speech server that died or
  // stopped answering) hands the text on to the next active one; a failure
  // that leaves its back-end active reaches the caller, as does the first
  // failure when no back-end is left to take over.
  std::vector<Output*> failed;
  std::exception_ptr first_failure;
  for (;;) {
    Output* chosen = nullptr;
    for (auto& o : outputs)
      if (std::find(failed.begin(), failed.end(), o.get()) == failed.end() && o->is_active()) {
        chosen = o.get();
        break;
      }
    if (!chosen) break;
    try {
      chosen->speak(text, interrupt);
      return false;
    } catch (const std::exception&) {
      if (!first_failure) first_failure = std::current_exception();
      if (chosen->is_active()) throw;
      failed.push_back(chosen);
    }
  }
  if (first_failure) std::rethrow_exception(first_failure);
  return false;
}

bool Auto::braille(std::u32string_view text) {
  if (auto* o = get_first_available_output()) o->braille(text);
  return false;
}

void Auto::output(std::u32string_view text, bool interrupt) {
  if (auto* o = get_first_available_output()) o->speak(text, interrupt);
}

std::optional<bool> Auto::is_system_output() {
  if (auto* o = get_first_available_output()) return o->is_system_output();
  return std::nullopt;
}

}  // namespace velmora::speech
