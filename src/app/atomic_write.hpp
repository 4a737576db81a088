// atomic_write: the one way the program writes a file of its own (documents,
// bookmarks, recovery files, the session). The target holds either its old
// content or the whole new one, never a torn file.
#pragma once

#include <filesystem>
#include <string_view>

namespace velmora {

// Writes `utf8` (bytes as they stand, no line-end translation) to a new
// ".velmora_" file beside the target, flushes it to disk and renames it over
// the target. A target that is a symbolic link is written at the file it
// points to; an existing target's permission bits are kept, a new file gets
// the usual mode for new files. The target's folder is created when missing.
// Throws std::filesystem::filesystem_error naming the failed step; no
// temporary file is left behind then.
void atomic_write(const std::filesystem::path& path, std::string_view utf8);

// The same for text, written as UTF-8. Text holding a code unit that is no
// Unicode scalar value throws text::utf8_error before anything is written.
void atomic_write(const std::filesystem::path& path, std::u32string_view text);

}  // namespace velmora
