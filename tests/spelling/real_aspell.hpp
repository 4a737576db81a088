// The small real dictionary "en_ZZ" (aspell_fixture.hpp) packed as the
// members of a dictionary archive.
#pragma once

#include <filesystem>
#include <vector>

#include "support/temp_folder.hpp"
#include "spelling/aspell_fixture.hpp"
#include "spelling/zip_builder.hpp"

namespace velmora::testing {

// aspell-zz/dict/en_ZZ-test.rws, aspell-zz/dict/en_ZZ.multi and a notice.
inline std::vector<zip_member> en_zz_archive_members(const std::filesystem::path& scratch) {
  build_test_dictionary(scratch / "en_zz");
  return {{"aspell-zz/dict/en_ZZ-test.rws", read_bytes(scratch / "en_zz" / "en_ZZ-test.rws")},
          {"aspell-zz/dict/en_ZZ.multi", read_bytes(scratch / "en_zz" / "en_ZZ.multi")},
          {"aspell-zz/COPYING", "Free to use in tests.\n"}};
}

}  // namespace velmora::testing
