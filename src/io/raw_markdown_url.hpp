// raw_markdown_url: the address to fetch for an address a user copied from a
// browser. GitHub file pages and Gist pages show HTML around the document;
// their plain Markdown lives on separate raw-content hosts.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace velmora::io {

// The four hosts taking part; configuration, so tests or a mirror can change them.
struct raw_url_hosts {
  std::string web = "github.com";
  std::string raw = "raw.githubusercontent.com";
  std::string gist_web = "gist.github.com";
  std::string gist_raw = "gist.githubusercontent.com";
};

// An address the URL splitter refuses (an unbalanced "[" or "]" in the host).
class url_error : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// A URL split into its components as the common standard splitter does:
// scheme (lower case), network location, path, the ";" parameters of the
// last path segment, query and fragment. `authority` is true when the
// address had "//" (even with an empty location), so rebuilding keeps it.
struct url_parts {
  std::string scheme;
  bool authority = false;
  std::string netloc;
  std::string path;
  bool has_params = false;
  std::string params;
  std::string query;
  std::string fragment;
};

// Splits UTF-8 text; tabs and line breaks inside are dropped, as browsers do.
url_parts split_url(std::string_view url);
// Puts the parts together again; an empty query or fragment leaves no "?" or "#".
std::string join_url(const url_parts& parts);

// GitHub file page -> raw-content host, Gist page -> Gist raw host, anything
// else unchanged but for its fragment. Throws url_error for an address the
// splitter refuses.
std::u32string raw_markdown_url(std::u32string_view url, const raw_url_hosts& hosts = {});

}  // namespace velmora::io
