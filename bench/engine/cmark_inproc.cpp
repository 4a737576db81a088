// libcmark-gfm in-process, with the same (default) options the command uses.
#include "cmark_inproc.hpp"

#include <cstdlib>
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

#endif

// glibc keeps small freed blocks in its fast lists and merges them only when a
// later large request comes. After libcmark-gfm frees the tree of a 10 MB
// document that merge takes tens of milliseconds, and the next large request
// (the engine's first buffer) would pay it. One large request here pays it.
void settle_heap() {
  void* volatile block = std::malloc(std::size_t{1} << 16);
  std::free(block);
}

#ifndef VELMORA_HAVE_CMARK_GFM

bool have_cmark_library() { return false; }
std::size_t cmark_plaintext_length(std::string_view) { return 0; }

#endif

}  // namespace velmora::bench
