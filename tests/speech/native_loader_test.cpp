// The real loader (dlopen) calling a real library, found the way the kit
// finds its client libraries: in "speechkit/lib" beside the executable.
#include <gmock/gmock.h>

#include "speech/app_paths.hpp"
#include "speech/load_library.hpp"
#include "speech/platform/platform.hpp"

namespace velmora::speech {
namespace {

using platform::arg_type;

// The kit folder is the executable's own directory, read from /proc/self/exe, plus "speechkit";
// the test client library has to be found through it for the loads below to succeed.
TEST(NativeLoaderTest, CallsEachArgumentShapeThroughTheKitFolder) {
  EXPECT_EQ(app_paths::module_path(app_paths::component::speechkit),
            std::filesystem::read_symlink("/proc/self/exe").parent_path() / "speechkit");
  auto lib = load_library("libvelmora_test_client.so", true);
  // Asking for the same library again gives back the same handle rather than a second one, so
  // later loads of it compare equal.
  EXPECT_EQ(lib, load_library("libvelmora_test_client.so", true));  // loaded once
  EXPECT_EQ(lib->calling_convention(), platform::convention::c);
  // Each bind records the argument types that call will check later; a name the library does not
  // export makes bind return false instead of throwing.
  EXPECT_TRUE(lib->bind("client_wide", {arg_type::wide_string}));
  EXPECT_TRUE(
      lib->bind("client_command", {arg_type::wide_string, arg_type::int32, arg_type::int32}));
  EXPECT_TRUE(
      lib->bind("client_narrow", {arg_type::narrow_string, arg_type::int32, arg_type::int32}));
  EXPECT_TRUE(lib->bind("client_action", {arg_type::int32}));
  EXPECT_FALSE(lib->bind("client_absent", {}));

  // client_status was never bound and is called with no arguments.
  EXPECT_EQ(lib->call("client_status"), 42);
  // The text is five UTF-16 units, é being one of them, so client_wide counts 5.
  EXPECT_EQ(lib->call("client_wide", {std::u16string(u"h\u00e9llo")}), 5);
  // client_command returns length * 100 + a * 10 + b, so 2 * 100 + 3 * 10 + 4 = 234.
  EXPECT_EQ(lib->call("client_command", {std::u16string(u"ab"), 3, 4}), 234);
  // The narrow text is four bytes: 4 * 100 + 0 * 10 + 1 = 401.
  EXPECT_EQ(lib->call("client_narrow", {std::string("caf?"), 0, 1}), 401);
  EXPECT_EQ(lib->call("client_action", {141}), -141);
}

// Each failure here throws on the caller's side, before any library function runs.
TEST(NativeLoaderTest, MissingFunctionsAndWrongArgumentsNeverReachTheLibrary) {
  auto lib = load_library("libvelmora_test_client.so", true);
  EXPECT_THROW(lib->call("client_absent"), platform::missing_function);
  lib->bind("client_action", {arg_type::int32});
  // A string where an int32 was bound fails the type check, and so does leaving the bound argument
  // out.
  EXPECT_THROW(lib->call("client_action", {std::u16string(u"x")}), platform::argument_type_error);
  EXPECT_THROW(lib->call("client_action"), platform::argument_type_error);
}

TEST(NativeLoaderTest, AMissingLibraryIsAnOperatingSystemError) {
  // A library that cannot be found is reported as os_error, not as a null handle.
  EXPECT_THROW(load_library("libvelmora-absent.so"), platform::os_error);
}

}  // namespace
}  // namespace velmora::speech
