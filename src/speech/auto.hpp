// The back-end registry of each operating system and the automatic output
// `Auto`, which builds every back-end once and gives each request to the
// first one that says it is active.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "speech/output.hpp"

namespace velmora::speech {

struct output_class {
  const output_info* info;
  std::function<std::unique_ptr<Output>(const platform::services&)> make;
};

// The back-end classes of the running system in selection order: sorted by
// priority, equal priorities in registration order.
std::vector<output_class> get_output_classes(const platform::services& p = platform::native());

// The client libraries a package must carry: on Windows one pair of the
// destination "speechkit/lib" and the DLLs in the kit's "lib" folder.
std::vector<std::pair<std::filesystem::path, std::vector<std::filesystem::path>>> find_datafiles(
    const platform::services& p = platform::native());

class Auto : public Output {
 public:
  // Builds every back-end of the system; one that declines with OutputError
  // is left out, any other failure ends the construction.
  explicit Auto(const platform::services& p = platform::native());
  Auto(const std::vector<output_class>& classes, const platform::services& p);

  // Asked afresh at every call: nothing is remembered between requests.
  Output* get_first_available_output();
  bool speak(std::u32string_view text, bool interrupt = false) override;
  bool braille(std::u32string_view text) override;
  // Gives the text to the chosen back-end's speak, not its output.
  void output(std::u32string_view text, bool interrupt = false) override;
  // No value when no back-end is active.
  std::optional<bool> is_system_output() override;

  std::vector<std::unique_ptr<Output>> outputs;
};

}  // namespace velmora::speech
