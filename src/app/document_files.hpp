// Markdown files as the window opens them: absolute paths, a missing file
// created empty, and strict UTF-8 reading with line feeds.
#pragma once

#include <filesystem>
#include <string>

namespace velmora::app {

// Absolute against the current folder, with ".", ".." and doubled
// separators resolved as text (no links followed), no trailing separator.
std::filesystem::path absolute_path(const std::filesystem::path& path);

// When nothing is at `path`, creates its folder chain and an empty file.
// The file is created exclusively, so a file that appears meanwhile is
// never replaced. Returns whether it created the file.
bool create_missing_file(const std::filesystem::path& path);

// The whole file as text: strict UTF-8 (text::utf8_error otherwise), every
// CR LF and lone CR turned into LF, a byte-order mark kept as U+FEFF.
// Anything that is not a regular file (a folder, a device) is refused with
// std::filesystem::filesystem_error.
std::u32string read_markdown_file(const std::filesystem::path& path);

}  // namespace velmora::app
