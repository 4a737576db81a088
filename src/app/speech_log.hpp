// A speech output that writes every announcement to a file instead of
// speaking: the program's tests switch it on with VELMORA_SPEECH_LOG=path.
#pragma once

#include <filesystem>
#include <memory>

#include "speech/output.hpp"

namespace velmora::app {

// Each announcement becomes one line of JSON: {"text": ..., "interupt": ...}.
std::unique_ptr<speech::Output> make_speech_log(const std::filesystem::path& file);

}  // namespace velmora::app
