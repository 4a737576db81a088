// Splicing after an edit on any text and any edit: the spliced rendering is
// exactly a fresh rendering of the edited text, objects and extras included.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "engine/splice.hpp"
#include "fuzz_check.hpp"
#include "reader_options.hpp"
#include "support/splice_check.hpp"
#include "text/utf8.hpp"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const ReaderOptions options = consume_reader_options(in);
  const std::string inserted_bytes = in.ConsumeRandomLengthString(32);
  const auto pos_seed = in.ConsumeIntegral<std::uint32_t>();
  const auto removed_seed = in.ConsumeIntegralInRange<std::uint32_t>(0, 40);
  // The editor holds line feeds only, as the parser makes them.
  const std::u32string before = mdparser(text::from_utf8_lossy(in.ConsumeRemainingBytesAsString())).text;
  const std::u32string inserted = mdparser(text::from_utf8_lossy(inserted_bytes)).text;

  const std::size_t pos = before.empty() ? 0 : pos_seed % (before.size() + 1);
  const std::size_t removed = std::min<std::size_t>(removed_seed, before.size() - pos);
  const std::u32string after = before.substr(0, pos) + inserted + before.substr(pos + removed);

  auto kept = testing::render_whole(before, options);
  if (testing::splice_into(kept, after, {pos, removed, inserted.size()}, options)) {
    const std::string diff = testing::rendering_difference(kept, testing::render_whole(after, options));
    if (!diff.empty()) std::fprintf(stderr, "%s\n", diff.c_str());
    FUZZ_CHECK(diff.empty());
  }
  return 0;
}
