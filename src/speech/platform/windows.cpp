// The platform layer on Windows: LoadLibrary and GetProcAddress in both
// calling conventions, FindWindow, the environment, the executable's path,
// the shell's opener, and code page 932; the special folders and COM have
// files of their own. The desktop
// speech services of Linux and macOS are not available here.
// windows.h first: the other Windows headers build on it.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include "speech/platform/native_call.hpp"
#include "speech/platform/platform.hpp"
#include "speech/platform/std_file_system.hpp"
#include "speech/platform/windows_parts.hpp"
#include "speech/platform/windows_text.hpp"

namespace velmora::speech::platform {
namespace {

class windows_system : public system_info {
 public:
  std::string os_name() const override { return "Windows"; }
  // This is the pointer size of this build, so a 32-bit program on 64-bit Windows reports true.
  bool is_32bit() const override { return sizeof(void*) == 4; }
};

class win_library : public detail::symbol_library {
 public:
  win_library(HMODULE module, convention conv) : symbol_library(conv), module_(module) {}

 protected:
  void* symbol(std::string_view function) const override {
    // GetProcAddress takes a narrow, null-terminated name, so the view is copied into a
    // std::string first.
    return reinterpret_cast<void*>(GetProcAddress(module_, std::string(function).c_str()));
  }

 private:
  HMODULE module_;
};

class win_loader : public detail::caching_loader {
 protected:
  std::shared_ptr<library> open(const std::filesystem::path& path, convention conv) override {
    HMODULE module = LoadLibraryW(path.c_str());
    // GetLastError is read right after the failed load, before any other call can overwrite it.
    if (!module) throw os_error(detail::error_text(GetLastError()) + ": " + path.string());
    return std::make_shared<win_library>(module, conv);
  }
};

class win_windows : public window_finder {
 public:
  std::uintptr_t find(std::u16string_view class_name, std::u16string_view title) override {
    // The views are copied into strings so that FindWindowW gets null-terminated text. A window
    // that is not found gives a null handle, returned as 0.
    const std::u16string c(class_name), t(title);
    return reinterpret_cast<std::uintptr_t>(FindWindowW(detail::wide(c), detail::wide(t)));
  }
};

class win_environment : public environment {
 public:
  std::optional<std::string> get(std::string_view name) const override {
    const std::wstring n(name.begin(), name.end());
    // Asked with no buffer, the call returns the size needed including the terminating null. For
    // "abc" it returns 4, and the second call copies the text and returns 3.
    const DWORD size = GetEnvironmentVariableW(n.c_str(), nullptr, 0);
    if (size == 0) return std::nullopt;
    std::wstring value(size, L'\0');
    const DWORD got = GetEnvironmentVariableW(n.c_str(), value.data(), size);
    // This trims the terminating null the first size counted.
    value.resize(got);
    return detail::utf8(value);
  }
};

class win_process : public process_info {
 public:
  std::filesystem::path executable() const override {
    // 32768 wide characters is the longest extended path Windows allows. With a null module the
    // call names the running executable.
    std::wstring buffer(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) throw os_error(detail::error_text(GetLastError()));
    buffer.resize(n);
    return buffer;
  }
  void open_with_default_program(const std::filesystem::path& path) override {
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW reports success as a value above 32, and anything up to 32 is an error code.
    if (result <= 32)
      throw os_error("cannot open " + path.string() + ": " +
                     detail::error_text(static_cast<DWORD>(result)));
  }
};

class win_cp932 : public cp932_encoder {
 public:
  std::string encode(std::u16string_view text) override {
    // WideCharToMultiByte fails on a zero length, so empty text returns early.
    if (text.empty()) return {};
    const std::u16string t(text);
    // No best-fit mapping: a character code page 932 lacks becomes '?', not
    // a look-alike.
    const int n = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, detail::wide(t),
                                      static_cast<int>(t.size()), nullptr, 0, "?", nullptr);
    if (n == 0) throw os_error(detail::error_text(GetLastError()));
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, detail::wide(t), static_cast<int>(t.size()),
                        out.data(), n, "?", nullptr);
    return out;
  }
};

// Each of the three loaders throws unavailable, so callers treat these back-ends as absent.
class no_desktop_speech : public speech_services {
 public:
  std::unique_ptr<speechd_client> load_speech_dispatcher() override {
    throw fail("Speech Dispatcher");
  }
  std::unique_ptr<espeak_engine> load_espeak() override { throw fail("eSpeak NG"); }
  std::unique_ptr<scripted_app> scripting_app(const std::string&) override {
    throw fail("the macOS scripting interface");
  }

 private:
  static unavailable fail(const std::string& what) {
    return unavailable(what + " is not available on this system");
  }
};

}  // namespace

const services& native() {
  // The function-local static is built once, on the first call and safely under concurrent first
  // calls, and each later call returns the same services.
  static const services s{
      std::make_shared<windows_system>(),  std::make_shared<win_loader>(),
      make_windows_com_client(),           std::make_shared<win_windows>(),
      std::make_shared<win_environment>(), make_std_file_system(),
      std::make_shared<win_process>(),     make_windows_special_folders(),
      std::make_shared<win_cp932>(),       std::make_shared<no_desktop_speech>(),
  };
  return s;
}

}  // namespace velmora::speech::platform
