// The Windows speech engine through its voice automation object: the system
// output, asked last, active whenever it could be built.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "speech/backends.hpp"
#include "speech/utf16.hpp"
#include "text/utf8.hpp"

namespace velmora::speech {
namespace {

// Logger name used by every debug_log call in this back-end.
constexpr std::string_view LOGGER = "speechkit.outputs.sapi5";

// Narrows an engine answer to text. Any other alternative throws argument_type_error, so an
// unexpected answer reads like a type mismatch.
std::u16string text_of(const platform::com_value& v) {
  if (auto* s = std::get_if<std::u16string>(&v)) return *s;
  throw platform::argument_type_error("the engine gave no text");
}

// Also rejects an object alternative that holds a null pointer.
com_ptr object_of(const platform::com_value& v) {
  if (auto* o = std::get_if<com_ptr>(&v); o && *o) return *o;
  throw platform::argument_type_error("the engine gave no object");
}

std::int32_t int_of(const platform::com_value& v) {
  if (auto* n = std::get_if<std::int32_t>(&v)) return *n;
  throw platform::argument_type_error("the engine gave no number");
}

std::string utf8_of(const std::u16string& s) { return text::to_utf8(from_utf16(s)); }

}  // namespace

// Built once on first use and shared by every instance: priority 101, marked as the system output.
const output_info& SAPI5::attributes() {
  static const output_info info = [] {
    output_info i;
    i.class_name = "SAPI5";
    i.name = "sapi5";
    i.priority = 101;
    i.system_output = true;
    return i;
  }();
  return info;
}

// COM failures inside the lambda go to decline_on_com_failure. The voice list is taken once, here,
// and never refreshed.
SAPI5::SAPI5(const platform::services& p) : Output(attributes(), skip_base) {
  decline_on_com_failure([&] {
    object = _load_com({"SAPI.SPVoice"}, p);
    _voices = _available_voices();
    return 0;
  });
}

// Keeps one entry per description. For example, tokens described A, B, A give [A with the third
// token, B].
std::vector<std::pair<std::u16string, com_ptr>> SAPI5::_available_voices() {
  std::vector<std::pair<std::u16string, com_ptr>> voices;
  auto tokens = object_of(object->call("GetVoices"));
  const auto count = int_of(tokens->get("Count"));
  for (std::int32_t i = 0; i < count; ++i) {
    auto token = object_of(tokens->call("Item", {i}));
    auto description = text_of(token->call("GetDescription"));
    bool seen = false;
    for (auto& [d, t] : voices)
      if (d == description) {
        t = token;  // keeps its first place, takes the later voice
        seen = true;
      }
    if (!seen) voices.emplace_back(description, token);
  }
  return voices;
}

std::vector<std::u16string> SAPI5::list_voices() const {
  std::vector<std::u16string> out;
  for (const auto& v : _voices) out.push_back(v.first);
  return out;
}

// Asks the engine each time rather than reading the cached list, so it reflects any voice set
// elsewhere.
std::u16string SAPI5::get_voice() {
  return text_of(object_of(object->get("Voice"))->call("GetDescription"));
}

void SAPI5::set_voice(const std::u16string& description) {
  debug_log(LOGGER, "Setting SAPI5 voice to \"" + utf8_of(description) + "\"");
  auto it =
      std::find_if(_voices.begin(), _voices.end(), [&](auto& v) { return v.first == description; });
  // An unknown description throws before the engine is touched.
  if (it == _voices.end()) throw std::out_of_range("no voice \"" + utf8_of(description) + "\"");
  object->set("Voice", it->second);
  // The engine only takes the new voice once its audio output is set again.
  object->set("AudioOutput", object->get("AudioOutput"));
}

// Only stored. It takes effect through the markup that each later speak builds.
void SAPI5::set_pitch(double value) {
  debug_log(LOGGER,
            "Setting pitch to " + std::to_string(static_cast<long long>(std::trunc(value))));
  _pitch = value;
}

std::int32_t SAPI5::get_rate() { return int_of(object->get("Rate")); }

void SAPI5::set_rate(std::int32_t value) {
  debug_log(LOGGER, "Setting rate to " + std::to_string(value));
  object->set("Rate", value);
}

std::int32_t SAPI5::get_volume() { return int_of(object->get("Volume")); }

void SAPI5::set_volume(std::int32_t value) { object->set("Volume", value); }

// Escapes the text, wraps it in pitch markup and queues it asynchronously. Always returns false.
bool SAPI5::speak(std::u32string_view text, bool interrupt) {
  if (interrupt) silence();
  // Both markup characters are escaped, so no document text can break or
  // inject into the markup.
  std::u16string escaped;
  for (char16_t c : to_utf16(text)) {
    if (c == u'&')
      escaped += u"&amp;";
    else if (c == u'<')
      escaped += u"&lt;";
    else
      escaped += c;
  }
  const auto pitch = static_cast<long long>(std::nearbyint(_pitch));  // ties to even
  // For example, a _pitch of 2.5 rounds to 2 and gives <pitch absmiddle="2">text</pitch>.
  std::u16string markup = u"<pitch absmiddle=\"";
  // to_string yields only ASCII digits and '-', so widening each char is exact.
  for (char c : std::to_string(pitch)) markup += static_cast<char16_t>(c);
  markup += u"\">" + escaped + u"</pitch>";
  object->call("Speak", {markup, std::int32_t{SVSFlagsAsync | SVSFIsXML}});
  return false;
}

void SAPI5::silence() {
  // Queuing empty text with the purge flag drops everything pending without saying anything.
  object->call("Speak", {std::u16string(), std::int32_t{SVSFlagsAsync | SVSFPurgeBeforeSpeak}});
}

}  // namespace velmora::speech
