// The four exchanges the program has with Aspell, each one short run of the
// program on a command line built by aspell_command (aspell_location.hpp):
// checking a list of words, the suggestions for one word, adding a word to
// the personal word list, and listing the installed dictionaries.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "spelling/aspell_runner.hpp"

namespace velmora::spelling {

inline constexpr std::chrono::seconds CHECK_TIMEOUT{120};
inline constexpr std::chrono::seconds SUGGESTIONS_TIMEOUT{15};
inline constexpr std::chrono::seconds ADD_WORD_TIMEOUT{15};
inline constexpr std::chrono::seconds LISTING_TIMEOUT{20};

// The "list" exchange: `cmd` ends in "--lang=...", "list"; each word goes on
// a line of its own. Returns every output line, unchanged, as a misspelt word.
// Throws aspell_error when the run fails, also for a non-zero exit status
// (the text is standard error stripped, or "Aspell returned an error.").
// `stop` ends the run early (aspell_stopped).
std::vector<std::u32string> misspelt_words(const command_line& cmd, const std::vector<std::u32string>& words,
                                           std::chrono::milliseconds timeout = CHECK_TIMEOUT,
                                           std::stop_token stop = {});

// The suggestions of the first output line that begins with "&" and holds a
// ":": the text after its first ":", cut at each ",", pieces stripped, empty
// pieces dropped.
std::vector<std::u32string> parse_suggestions(std::u32string_view output);

// The "pipe" exchange for one word; never fails: any failure gives no
// suggestions.
std::vector<std::u32string> suggestions(const command_line& cmd, std::u32string_view word,
                                        std::chrono::milliseconds timeout = SUGGESTIONS_TIMEOUT);

// The "pipe" exchange that adds `word` to the personal word list and saves it.
// Aspell exits with 0 even when it refused the word or could not save the
// list, so what it wrote to standard error (stripped) is returned: empty
// means the word was added. Throws aspell_error when the run fails.
std::u32string add_word(const command_line& cmd, std::u32string_view word,
                        std::chrono::milliseconds timeout = ADD_WORD_TIMEOUT);

// The dictionary names of a "dump dicts" listing: lines stripped, empty lines
// and repeats dropped, sorted by code point.
std::vector<std::u32string> parse_dictionary_listing(std::u32string_view output);

// Runs the listing ("dump", "dicts" ends `cmd`); an empty list on any failure.
// The exit status is not read: what a failing run printed still counts.
std::vector<std::u32string> list_dictionaries(const command_line& cmd,
                                              std::chrono::milliseconds timeout = LISTING_TIMEOUT);

}  // namespace velmora::spelling
