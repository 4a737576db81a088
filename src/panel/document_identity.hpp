// A document's name in its tab and its identity for bookmarks, recovery files
// and the session, from its path, source address or untitled name.
#pragma once

#include <optional>
#include <string>

namespace velmora::panel {

std::u32string display_name(const std::optional<std::u32string>& path,
                            const std::optional<std::u32string>& source_url,
                            const std::u32string& untitled_name);

std::u32string document_key(const std::optional<std::u32string>& path,
                            const std::optional<std::u32string>& source_url,
                            const std::u32string& untitled_name);

}  // namespace velmora::panel
