// Reading and creating Markdown files, and the document statistics.
#include <gtest/gtest.h>

#include "app/document_files.hpp"
#include "app/statistics.hpp"
#include "support/u.hpp"
#include "temp_folder.hpp"
#include "text/utf8.hpp"

using namespace velmora::app;
using velmora::testing::read_bytes;
using velmora::testing::temp_folder;
using velmora::testing::U;
using velmora::testing::write_bytes;
namespace fs = std::filesystem;

TEST(DocumentFiles, ReadsStrictUtf8WithLineFeeds) {
  temp_folder t;
  struct row {
    const char* bytes;
    std::u32string text;
  };
  // Each CRLF and each lone CR becomes LF, so "\r\r\n" gives two line ends; a UTF-8 byte order
  // mark is kept as U+FEFF; an empty file gives empty text.
  const row rows[] = {
      {"a\r\nb\rc\n", U"a\nb\nc\n"},
      {"\r\r\n", U"\n\n"},
      {"\xef\xbb\xbf# T", U"\uFEFF# T"},
      {"caf\xc3\xa9 \xf0\x9f\x98\x80", U"caf\u00e9 \U0001F600"},
      {"", U""},
  };
  for (const row& r : rows) {
    write_bytes(t / "doc.md", r.bytes);
    EXPECT_EQ(read_markdown_file(t / "doc.md"), r.text) << r.bytes;
  }
  // Invalid UTF-8 throws rather than being replaced.
  write_bytes(t / "bad.md", "ok \xff no");
  EXPECT_THROW(read_markdown_file(t / "bad.md"), velmora::text::utf8_error);
  fs::create_directory(t / "folder.md");
  // A folder, a missing file and a device are each a filesystem_error.
  EXPECT_THROW(read_markdown_file(t / "folder.md"), fs::filesystem_error);
  EXPECT_THROW(read_markdown_file(t / "absent.md"), fs::filesystem_error);
  EXPECT_THROW(read_markdown_file("/dev/null"), fs::filesystem_error);
}

TEST(DocumentFiles, CreatesOnlyWhatIsMissing) {
  temp_folder t;
  // Returns true only when it created the file, making missing parent folders; an existing file or
  // folder is left alone and gives false, and a parent that is a file throws.
  EXPECT_TRUE(create_missing_file(t / "new" / "deeper" / "a.md"));
  EXPECT_EQ(read_bytes(t / "new" / "deeper" / "a.md"), "");
  write_bytes(t / "kept.md", "content");
  EXPECT_FALSE(create_missing_file(t / "kept.md"));
  EXPECT_EQ(read_bytes(t / "kept.md"), "content");
  fs::create_directory(t / "dir.md");
  EXPECT_FALSE(create_missing_file(t / "dir.md"));
  write_bytes(t / "file", "x");
  EXPECT_THROW(create_missing_file(t / "file" / "a.md"), fs::filesystem_error);

  const fs::path here = fs::current_path();
  // absolute_path resolves against the current folder, so the test moves into the temporary folder
  // and back; "." and ".." are folded and a trailing separator dropped.
  fs::current_path(t.path());
  EXPECT_EQ(absolute_path("x/./y/../a.md"), t / "x" / "a.md");
  EXPECT_EQ(absolute_path(t / "x" / "sub" / ""), t / "x" / "sub");
  fs::current_path(here);
}

TEST(Statistics, Counts) {
  struct row {
    std::string text;
    std::size_t words, chars, non_space, lines;
  };
  // Columns are words, code points, code points that are not spaces, and lines. "\n" counts 2
  // lines, empty text 0. In the emoji row, the no-break space and the tab count as spaces (10 code
  // points, 7 others) and the emoji is no word, leaving café, x and z as 3 words.
  const row rows[] = {
      {"", 0, 0, 0, 0},
      {"\n", 0, 1, 0, 2},
      {"well-known don\xe2\x80\x99t rock'n'roll", 3, 28, 26, 1},
      {"-lead trail- 'quoted' ab--cd", 4, 28, 25, 1},
      {"42 foo_bar # > *", 2, 16, 12, 1},
      {"# Heading\n", 1, 10, 8, 2},
      {"[a link](https://example.org/x.md)", 7, 34, 33, 1},
      {"-- '' \xe2\x80\x99", 0, 7, 5, 1},
      {"\xf0\x9f\x98\x80 caf\xc3\xa9\xc2\xa0x\tz", 3, 10, 7, 1},
      {"\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xe4\xb8\x96\xe7\x95\x8c", 2, 9, 8, 1},
  };
  for (const row& r : rows) {
    const document_counts c = count_document(U(r.text));
    EXPECT_EQ(c.words, r.words) << r.text;
    EXPECT_EQ(c.characters, r.chars) << r.text;
    EXPECT_EQ(c.characters_without_spaces, r.non_space) << r.text;
    EXPECT_EQ(c.lines, r.lines) << r.text;
  }
  // Counts are given in the order words, characters, characters without spaces, lines.
  EXPECT_EQ(statistics_report({3, 30, 28, 1}),
            U"Word count: 3\nCharacter count including spaces: 30\nCharacter count excluding spaces: 28\nLine count: 1");
}
