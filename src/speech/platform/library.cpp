// The prototype bookkeeping that every loaded library shares.
#include "speech/platform/platform.hpp"

namespace velmora::speech::platform {
namespace {

// Each argument type accepts exactly one alternative of the variant. The return after the switch
// covers values outside the enumeration.
bool fits(const arg& a, arg_type t) {
  switch (t) {
    case arg_type::wide_string:
      return std::holds_alternative<std::u16string>(a);
    case arg_type::narrow_string:
      return std::holds_alternative<std::string>(a);
    case arg_type::int32:
      return std::holds_alternative<std::int32_t>(a);
  }
  return false;
}

}  // namespace

// Binding the same function again replaces its earlier prototype. An unexported function leaves
// the table unchanged.
bool library::bind(std::string_view function, std::vector<arg_type> types) {
  if (!has(function)) return false;
  prototypes_[std::string(function)] = std::move(types);
  return true;
}

std::int32_t library::call(std::string_view function, const std::vector<arg>& args) {
  // Checked before anything else so that a missing export is never reached
  // through a null pointer.
  if (!has(function)) throw missing_function("function '" + std::string(function) + "' not found");
  // std::less<> lets the string_view be looked up without building a std::string.
  auto it = prototypes_.find(function);
  // A function never bound expects zero arguments. call("PCTKStatus") with none passes, while one
  // argument gives "takes 0 arguments (1 given)".
  const std::size_t expected = it == prototypes_.end() ? 0 : it->second.size();
  if (args.size() != expected)
    throw argument_type_error("this function takes " + std::to_string(expected) + " arguments (" +
                              std::to_string(args.size()) + " given)");
  // When expected is 0 this loop does not run, so it->second is never read through an end
  // iterator.
  for (std::size_t i = 0; i < args.size(); ++i)
    if (!fits(args[i], it->second[i]))
      throw argument_type_error("argument " + std::to_string(i + 1) + ": wrong type");
  return invoke(function, args);
}

}  // namespace velmora::speech::platform
