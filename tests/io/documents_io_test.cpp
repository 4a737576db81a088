// Reading and creating document files, on real files in a fresh folder.
#include "io/documents_io.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/temp_folder.hpp"
#include "text/utf8.hpp"

namespace velmora::io {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::temp_folder;
using testing::write_bytes;

// Each row rewrites the same doc.md: CR LF, a lone CR and LF each become one LF, so
// "a\r\nb\rc\n\r\n" reads as "a\nb\nc\n\n", and the UTF-8 BOM bytes come back as U+FEFF.
TEST(read_document, strict_utf8_with_lf_line_ends_and_the_bom_kept) {
  temp_folder dir;
  struct row {
    std::string bytes;
    std::u32string text;
  } rows[] = {
      {"", U""},
      {"a\r\nb\rc\n\r\n", U"a\nb\nc\n\n"},
      {"\xEF\xBB\xBF# Caf\xC3\xA9 \xF0\x9F\x98\x80", U"\uFEFF# Café 😀"},
  };
  for (const auto& r : rows) {
    write_bytes(dir / "doc.md", r.bytes);
    EXPECT_EQ(read_document(dir / "doc.md"), r.text);
  }
}

TEST(read_document, refuses_what_is_no_utf8_text_file) {
  temp_folder dir;
  // 0xE9 alone is Latin-1 é, which is not valid UTF-8.
  write_bytes(dir / "latin1.md", "caf\xE9\n");
  fs::create_directory(dir / "folder.md");
  ASSERT_EQ(mkfifo((dir / "pipe.md").c_str(), 0600), 0);
  // Invalid bytes, a folder, a FIFO with no writer and a missing path must all throw
  // document_error, and each message must contain the file name.
  for (const char* name : {"latin1.md", "folder.md", "pipe.md", "missing.md"}) {
    try {
      read_document(dir / name);
      ADD_FAILURE() << name << " was read";
    } catch (const document_error& e) {
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
    }
  }
}

TEST(create_missing_document, makes_folders_and_an_empty_file_but_never_replaces) {
  temp_folder dir;
  const fs::path target = dir / "new" / "deeper" / "notes.md";
  // Returns true only when it made the file, here after creating both missing folders.
  EXPECT_TRUE(create_missing_document(target));
  EXPECT_TRUE(fs::is_regular_file(target));
  EXPECT_EQ(fs::file_size(target), 0u);

  write_bytes(dir / "kept.md", "keep me");
  EXPECT_FALSE(create_missing_document(dir / "kept.md"));
  EXPECT_EQ(read_bytes(dir / "kept.md"), "keep me");
  // A dangling link is something at the path: the file it names is not made.
  fs::create_symlink(dir / "elsewhere.md", dir / "link.md");
  // A dangling link counts as an existing path, so the call returns false and does not create its
  // target.
  EXPECT_FALSE(create_missing_document(dir / "link.md"));
  EXPECT_FALSE(fs::exists(dir / "elsewhere.md"));

  // A file where a folder must go.
  write_bytes(dir / "blocker", "");
  // A regular file blocking the folder chain must surface as document_error.
  EXPECT_THROW(create_missing_document(dir / "blocker" / "x.md"), document_error);
}

TEST(absolute_document_path, resolves_dots_and_keeps_case) {
  // Dots and doubled slashes are resolved on the text alone, without lowering the case.
  EXPECT_EQ(absolute_document_path("/a/./B//c/../Notes.md"), fs::path("/a/B/Notes.md"));
  EXPECT_EQ(absolute_document_path("x.md"), fs::current_path() / "x.md");
}

}  // namespace
}  // namespace velmora::io
