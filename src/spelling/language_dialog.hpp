// The spell-check options' dialogs: choosing the language among the
// installed Aspell dictionaries, and the question before an Aspell
// executable override is chosen while a bundled Aspell is in use.
#pragma once

#include <optional>
#include <string>
#include <vector>

class wxWindow;

namespace velmora::spelling {

// Shows the list of `languages` (sorted, not empty) with `current` selected
// (else the first) and returns the chosen one, or nothing when cancelled.
std::optional<std::u32string> choose_language(wxWindow* parent, const std::vector<std::u32string>& languages,
                                              std::u32string_view current);

inline constexpr const char* NO_DICTIONARIES =
    "No Aspell dictionaries were detected. Use Options, Manage spelling dictionaries to download one.";
inline constexpr const char* BUNDLED_ASPELL_QUESTION =
    "Velmora is currently using its bundled Aspell.\n\n"
    "Normally you do not need to select another executable. Choose Yes only to set an advanced override.";

}  // namespace velmora::spelling
