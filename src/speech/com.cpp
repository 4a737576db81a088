// COM object creation and the wrapper-cache recovery.
#include "speech/com.hpp"

namespace velmora::speech {

void prepare_gencache(platform::com_client& com) {
  // The cache is made writable before the folder is asked for.
  com.set_cache_read_only(false);
  com.generation_folder();
}

// ProgIDs are tried in order and the first created object is returned; only com_error moves on to
// the next one, and an empty list throws at once.
com_ptr load_com(const std::vector<std::string>& progids, platform::com_client& com) {
  if (com.cache_read_only()) prepare_gencache(com);
  for (const auto& id : progids) {
    try {
      return com.create(id);
    } catch (const platform::com_error&) {
      // not registered here; try the next one
    }
  }
  throw platform::com_error("Unable to load any of the provided com objects.");
}

// There is only one retry: any failure of the second load_com passes on, a second missing-member
// error included.
com_ptr _load_com(const std::vector<std::string>& progids, const platform::services& p) {
  try {
    return load_com(progids, *p.com);
  } catch (const platform::missing_member_error&) {
  }
  p.com->discard_loaded_wrappers();
  auto local = p.env->get("LOCALAPPDATA");
  // decline_on_com_failure turns this error into a decline.
  if (!local) throw platform::argument_type_error("LOCALAPPDATA is not set");
  p.files->remove_tree(std::filesystem::path(*local) / "Temp" / "gen_py");
  return load_com(progids, *p.com);
}

}  // namespace velmora::speech
