// The speech back-end interface `Output`, the error `OutputError` by which a
// back-end declines while it is built, and the description every back-end
// class gives of itself (name, library files, prototypes, priority).
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "speech/platform/platform.hpp"

namespace velmora::speech {

// A back-end failed to initialise or to output.
class OutputError : public std::runtime_error {
 public:
  OutputError() : std::runtime_error("OutputError") {}
  using std::runtime_error::runtime_error;
};

struct prototype {
  std::string function;
  std::vector<platform::arg_type> types;
};

// What a back-end class says of itself; the defaults are those of `Output`.
struct output_info {
  std::string class_name = "Output";
  std::string name = "Unnamed Output";
  std::optional<std::string> lib32;
  std::optional<std::string> lib64;
  std::vector<prototype> argtypes;
  bool cdll = false;
  int priority = 100;
  bool system_output = false;
};

class Output {
 public:
  // Runs the base construction: chooses the client library for the width of
  // the process, loads it and applies the prototypes.
  Output(output_info info, const platform::services& platform);
  virtual ~Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  const output_info& info() const { return info_; }

  // Speaks and brailles; throws std::runtime_error when neither says it did.
  virtual void output(std::u32string_view text, bool interrupt = false);
  // The class attribute; `Auto` has no answer when no back-end is active.
  virtual std::optional<bool> is_system_output();
  // True when the text was spoken. The back-ends return false, as they give
  // no value.
  virtual bool speak(std::u32string_view text, bool interrupt = false);
  virtual bool braille(std::u32string_view text);
  virtual bool is_active() { return false; }

  // Set by the base construction; empty for outputs that skip it.
  std::optional<bool> is_32bit;
  std::shared_ptr<platform::library> lib;

 protected:
  struct skip_base_t {};
  static constexpr skip_base_t skip_base{};
  // The client library; throws platform::missing_function when none is
  // loaded (no library for this width of process), never dereferences null.
  platform::library& client_library();
  // For outputs that do not run the base construction (no library to load).
  Output(output_info info, skip_base_t) : info_(std::move(info)) {}

 private:
  output_info info_;
};

}  // namespace velmora::speech
