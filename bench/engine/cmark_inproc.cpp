// libcmark-gfm in-process, with the same (default) options the command uses.
#include "cmark_inproc.hpp"

#include <cstring>

#ifdef VELMORA_HAVE_CMARK_GFM
#include <cmark-gfm.h>
#endif

namespace velmora::bench {

#ifdef VELMORA_HAVE_CMARK_GFM

bool have_cmark_library() { return true; }

std::size_t cmark_plaintext_length(std::string_view markdown) {
  cmark_node* doc = cmark_parse_document(markdown.data(), markdown.size(), CMARK_OPT_DEFAULT);
  char* text = cmark_render_plaintext(doc, CMARK_OPT_DEFAULT, 0);
  const std::size_t n = std::strlen(text);
  cmark_get_default_mem_allocator()->free(text);
  cmark_node_free(doc);
  return n;
}

#else

bool have_cmark_library() { return false; }
std::size_t cmark_plaintext_length(std::string_view) { return 0; }

#endif

}  // namespace velmora::bench
