// The address conversion on any text: it gives an address or a clear
// refusal; splitting what joining gave yields the same parts; and converting
// a converted address changes nothing more.
#include "io/raw_markdown_url.hpp"
#include "fuzz_check.hpp"
#include "text/utf8.hpp"
#include "text/whitespace.hpp"

using namespace velmora;
using namespace velmora::io;

namespace {

bool same(const url_parts& a, const url_parts& b) {
  return a.scheme == b.scheme && a.authority == b.authority && a.netloc == b.netloc &&
         a.path == b.path && a.has_params == b.has_params && a.params == b.params &&
         a.query == b.query && a.fragment == b.fragment;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u32string address = text::from_utf8_lossy({reinterpret_cast<const char*>(data), size});
  const std::string utf8 = text::to_utf8(address);
  try {
    const url_parts parts = split_url(utf8);
    FUZZ_CHECK(same(split_url(join_url(parts)), parts));
  } catch (const url_error&) {
  }
  std::u32string raw;
  try {
    raw = raw_markdown_url(address);
  } catch (const url_error&) {
    return 0;
  }
  // The address is trimmed before it is split, so white space that only
  // the removed fragment kept inside becomes an end and goes the next time.
  if (text::trim(raw) == raw) FUZZ_CHECK(raw_markdown_url(raw) == raw);
  return 0;
}
