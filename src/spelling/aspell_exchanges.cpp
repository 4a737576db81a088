/*
 * Implements the Aspell exchanges on top of run_program. Each one builds the text Aspell reads on
 * standard input, runs the command once, and turns standard output or standard error into UTF-32
 * text. misspelt_words and add_word let run failures escape to the caller. suggestions and
 * list_dictionaries catch any std::exception and return an empty list. The parsing halves,
 * parse_suggestions and parse_dictionary_listing, take plain text and run nothing.
 */
#include "spelling/aspell_exchanges.hpp"

#include <algorithm>

#include "text/utf8.hpp"
#include "text/whitespace.hpp"

namespace velmora::spelling {

std::vector<std::u32string> misspelt_words(const command_line& cmd, const std::vector<std::u32string>& words,
                                           std::chrono::milliseconds timeout, std::stop_token stop) {
  std::string input;
  for (const std::u32string& w : words) {
    input += text::to_utf8(w);
    input += '\n';
  }
  // Only misspelt_words passes a stop token; the other exchanges use run_program's default.
  const run_output run = run_program(cmd, input, timeout, std::move(stop));
  if (run.exit_status != 0) {
    const std::u32string_view err = text::trim(run.err);
    throw aspell_error(err.empty() ? std::string("Aspell returned an error.") : text::to_utf8(err));
  }
  // The lines come back just as output_lines splits them, so an empty output gives an empty list.
  return output_lines(run.out);
}

std::vector<std::u32string> parse_suggestions(std::u32string_view output) {
  for (const std::u32string& line : output_lines(output)) {
    // For example, "& wrod 2 0: word, Word" yields "word" and "Word"; lines that do not start with
    // "&" are skipped.
    if (line.empty() || line.front() != U'&') continue;
    const std::size_t colon = line.find(U':');
    if (colon == std::u32string::npos) continue;
    std::vector<std::u32string> out;
    std::u32string_view rest = std::u32string_view(line).substr(colon + 1);
    while (true) {
      const std::size_t comma = rest.find(U',');
      const std::u32string_view piece = text::trim(rest.substr(0, comma));
      // Trimming before the empty check drops blank pieces, such as the one in ", ,".
      if (!piece.empty()) out.emplace_back(piece);
      if (comma == std::u32string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    // Only the first matching line counts, even if later lines would also match.
    return out;
  }
  return {};
}

std::vector<std::u32string> suggestions(const command_line& cmd, std::u32string_view word,
                                        std::chrono::milliseconds timeout) {
  try {
    return parse_suggestions(run_program(cmd, text::to_utf8(word) + "\n", timeout).out);
  } catch (const std::exception&) {
    return {};
  }
}

std::u32string add_word(const command_line& cmd, std::u32string_view word, std::chrono::milliseconds timeout) {
  // The input is "*" and the word on one line, then "#" on a line of its own, for example
  // "*colour\n#\n".
  std::string input = "*";
  input += text::to_utf8(word);
  input += "\n#\n";
  const run_output run = run_program(cmd, input, timeout);
  // Neither the exit status nor standard output is read.
  return std::u32string(text::trim(run.err));
}

std::vector<std::u32string> parse_dictionary_listing(std::u32string_view output) {
  std::vector<std::u32string> names;
  for (const std::u32string& line : output_lines(output)) {
    const std::u32string_view name = text::trim(line);
    if (!name.empty()) names.emplace_back(name);
  }
  // Sorting first lets unique remove every repeat, not just neighbouring ones.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::vector<std::u32string> list_dictionaries(const command_line& cmd, std::chrono::milliseconds timeout) {
  try {
    return parse_dictionary_listing(run_program(cmd, {}, timeout).out);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace velmora::spelling
