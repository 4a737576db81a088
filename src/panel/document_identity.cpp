// Display names and document keys.
#include "panel/document_identity.hpp"

#include <filesystem>

#include "text/utf8.hpp"

namespace velmora::panel {
namespace {

// An empty path or address counts as absent, so the next source is used instead.
bool given(const std::optional<std::u32string>& s) { return s && !s->empty(); }

std::u32string after_last_slash(std::u32string_view s) {
  const std::size_t slash = s.rfind(U'/');
  return std::u32string(slash == std::u32string_view::npos ? s : s.substr(slash + 1));
}

// The path component of an address: after "scheme://host", before "?" or "#".
std::u32string_view url_path(std::u32string_view url) {
  std::size_t from = 0;
  const std::size_t colon = url.find(U':');
  const std::size_t first_delim = url.find_first_of(U"/?#");
  // A colon counts as the end of a scheme only if no "/", "?" or "#" comes before it. So in
  // "a/b:c" the whole text is path.
  if (colon != std::u32string_view::npos && colon > 0 && colon < first_delim) from = colon + 1;
  if (url.substr(from, 2) == U"//") {
    const std::size_t host_end = url.find_first_of(U"/?#", from + 2);
    from = host_end == std::u32string_view::npos ? url.size() : host_end;
  }
  const std::size_t stop = url.find_first_of(U"?#", from);
  return url.substr(from, (stop == std::u32string_view::npos ? url.size() : stop) - from);
}

}  // namespace

std::u32string display_name(const std::optional<std::u32string>& path,
                            const std::optional<std::u32string>& source_url,
                            const std::u32string& untitled_name) {
  if (given(path)) return after_last_slash(*path);
  if (given(source_url)) {
    std::u32string name = after_last_slash(url_path(*source_url));
    return name.empty() ? *source_url : name;
  }
  return untitled_name;
}

std::u32string document_key(const std::optional<std::u32string>& path,
                            const std::optional<std::u32string>& source_url,
                            const std::u32string& untitled_name) {
  if (given(path)) {
    // The path is made absolute and lexically normalised, so "./a/../b.md" keys the same as its
    // full form. A trailing slash is dropped except on the root "/".
    std::filesystem::path p = std::filesystem::absolute(text::to_utf8(*path)).lexically_normal();
    std::string s = p.string();
    if (s.size() > 1 && s.back() == '/') s.pop_back();
    return U"file:" + text::from_utf8_lossy(s);
  }
  // The prefixes keep the three kinds apart, so a path and an address with the same text get
  // different keys.
  if (given(source_url)) return U"url:" + *source_url;
  return U"untitled:" + untitled_name;
}

}  // namespace velmora::panel
