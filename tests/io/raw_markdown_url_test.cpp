// raw_markdown_url: a table of addresses and what is fetched for each.
#include <gtest/gtest.h>

#include "io/raw_markdown_url.hpp"
#include "support/u.hpp"

using namespace velmora;
using namespace velmora::io;
using velmora::testing::S;
using velmora::testing::U;

// Checks that raw_markdown_url maps each page address to the address whose content is fetched,
// that it refuses unbalanced brackets, that its hosts come from a raw_url_hosts value, and that
// split_url splits an address into its parts. GitHub file pages become raw-host paths that keep
// owner, repo, branch and path. They drop the "blob" segment, doubled and trailing slashes, the
// query and the fragment. Gist pages gain "/raw". Every other address only loses its fragment and
// an empty query.
TEST(RawMarkdownUrl, Table) {
  struct row {
    const char* in;
    const char* out;
  };
  // Path escapes are rewritten rather than copied: "100%.md" has a percent with no two hex digits
  // after it, so it becomes "%25". "bad%FF" decodes to a byte that is not valid UTF-8, which comes
  // back as the replacement character "%EF%BF%BD". "%62lob" decodes to "blob", so that page counts
  // as a file page.
  const row rows[] = {
      // GitHub file pages.
      {"https://github.com/owner/repo/blob/main/docs/read%20me.md?plain=1#L10",
       "https://raw.githubusercontent.com/owner/repo/main/docs/read%20me.md"},
      {"http://GitHub.com:443/owner/repo/blob/Main/a.md", "https://raw.githubusercontent.com/owner/repo/Main/a.md"},
      {"https://www.github.com//owner//repo/blob/main/a.md/", "https://raw.githubusercontent.com/owner/repo/main/a.md"},
      {"https://github.com/o/r/blob/main/a%2Fb%3Ac~d.md", "https://raw.githubusercontent.com/o/r/main/a%2Fb%3Ac~d.md"},
      {"https://github.com/o/r/blob/main/caf\xc3\xa9 x+y.md", "https://raw.githubusercontent.com/o/r/main/caf%C3%A9%20x%2By.md"},
      {"https://github.com/o/r/blob/main/bad%FF.md", "https://raw.githubusercontent.com/o/r/main/bad%EF%BF%BD.md"},
      {"https://github.com/o/r/blob/main/100%.md", "https://raw.githubusercontent.com/o/r/main/100%25.md"},
      {"https://github.com/o/r/%62lob/main/a.md", "https://raw.githubusercontent.com/o/r/main/a.md"},
      {"  https://github.com/o/r/blob/main/a.md\n", "https://raw.githubusercontent.com/o/r/main/a.md"},
      // GitHub pages that are not file pages: only the fragment goes.
      {"https://github.com/owner/repo/tree/main/docs/a.md#x", "https://github.com/owner/repo/tree/main/docs/a.md"},
      {"https://github.com/owner/repo/blob/main", "https://github.com/owner/repo/blob/main"},
      {"https://github.com/owner/repo/Blob/main/a.md", "https://github.com/owner/repo/Blob/main/a.md"},
      // Gist pages.
      {"https://gist.github.com/owner/id", "https://gist.githubusercontent.com/owner/id/raw"},
      {"http://gist.github.com/owner/id/rev#file-a", "https://gist.githubusercontent.com/owner/id/raw"},
      {"https://www.gist.github.com/owner/id/raw/rev/notes.md?x=1",
       "https://gist.githubusercontent.com/owner/id/raw/rev/notes.md"},
      {"https://gist.github.com/owner", "https://gist.github.com/owner"},
      {"https://gist.github.com/owner#top", "https://gist.github.com/owner"},
      // Raw hosts keep their query and lose the fragment.
      {"https://raw.githubusercontent.com/o/r/main/a.md?token=1#x", "https://raw.githubusercontent.com/o/r/main/a.md?token=1"},
      {"https://gist.githubusercontent.com/o/id/raw#", "https://gist.githubusercontent.com/o/id/raw"},
      // Everything else comes back as given, without fragment or empty query.
      {"https://example.org/notes/readme.md", "https://example.org/notes/readme.md"},
      {"HTTPS://example.org/a.md?#", "https://example.org/a.md"},
      {"https://user:pw@example.org:8080/a;v=1/b;p?q=1#f", "https://user:pw@example.org:8080/a;v=1/b;p?q=1"},
      {"http://[::1]:8080/a.md", "http://[::1]:8080/a.md"},
      {"file:///home/a.md", "file:///home/a.md"},
      {"mailto:someone@example.org", "mailto:someone@example.org"},
      {"notes/readme.md#part", "notes/readme.md"},
      {"", ""},
  };
  // Streaming r.in makes each failure name its input row, because one EXPECT_EQ covers the whole
  // table.
  for (const row& r : rows) EXPECT_EQ(S(raw_markdown_url(U(r.in))), r.out) << r.in;
}

TEST(RawMarkdownUrl, UnbalancedBracketIsRefused) {
  // An opened bracket without its closing bracket, or the reverse, throws url_error instead of
  // returning an address.
  EXPECT_THROW(raw_markdown_url(U"https://[::1/a.md"), url_error);
  EXPECT_THROW(raw_markdown_url(U"https://::1]/a.md"), url_error);
}

TEST(RawMarkdownUrl, HostsAreConfiguration) {
  // The fields are taken in order: the file-page host, its raw host, the gist-like host, and then
  // its raw host.
  raw_url_hosts mirror{"git.example", "raw.example", "snip.example", "snipraw.example"};
  EXPECT_EQ(raw_markdown_url(U"https://git.example/o/r/blob/v1/a.md", mirror), U"https://raw.example/o/r/v1/a.md");
  EXPECT_EQ(raw_markdown_url(U"https://www.snip.example/o/id", mirror), U"https://snipraw.example/o/id/raw");
  // Once hosts are given, github.com is just another address, so only a fragment would go and this
  // one comes back unchanged.
  EXPECT_EQ(raw_markdown_url(U"https://github.com/o/r/blob/v1/a.md", mirror), U"https://github.com/o/r/blob/v1/a.md");
}

TEST(SplitUrl, Components) {
  // The scheme is lowercased but the network location keeps its case, and the params after the
  // last segment's semicolon are split off the path.
  const url_parts p = split_url("HTTP://Host:1/a/b;x?q#f");
  EXPECT_EQ(p.scheme, "http");
  EXPECT_EQ(p.netloc, "Host:1");
  EXPECT_EQ(p.path, "/a/b");
  EXPECT_EQ(p.params, "x");
  EXPECT_EQ(p.query, "q");
  EXPECT_EQ(p.fragment, "f");
  // Not a scheme: a digit first, or a character schemes do not hold.
  EXPECT_EQ(split_url("1http://x").scheme, "");
  // A letter and a colon count as a scheme, so a drive path parses with scheme "c".
  EXPECT_EQ(split_url("C:\\notes\\a.md").scheme, "c");
  // A slash before the colon means there is no scheme.
  EXPECT_EQ(split_url("notes/a:b.md").scheme, "");
}
