// engine_dump: parses one Markdown file (or standard input) and prints the
// engine's view of it as JSON, or with --count one summary line. This is how
// the engine is inspected and timed from outside; keep the output stable.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/mdparser.hpp"
#include "text/system_memory_policy.hpp"
#include "text/utf8.hpp"

using velmora::extra_key;
std::string to_utf8(std::u32string_view t) { return velmora::text::to_utf8(t); }
std::string to_utf8(const std::u32string& t) { return velmora::text::to_utf8(t); }
std::string to_utf8(const velmora::text::shared_text& t) { return std::string(t.utf8()); }

namespace {

std::string read_all(std::istream& in) {
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string read_file(std::ifstream& in) {
  in.seekg(0, std::ios::end);
  const auto size = in.tellg();
  if (size < 0) return read_all(in);
  in.seekg(0, std::ios::beg);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.read(bytes.data(), size);
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// Ends the process without tearing the parse down piece by piece: a large
// document is a million small allocations, and the system frees them at once.
[[noreturn]] void finish() {
  std::cout.flush();
  std::_Exit(std::cout ? 0 : 1);
}

nlohmann::ordered_json base(const velmora::mdobject& o) {
  nlohmann::ordered_json j;
  j["type"] = std::string(o.type);
  j["text"] = to_utf8(o.text);
  j["start"] = o.start;
  j["end"] = o.end;
  j["level"] = o.level;
  return j;
}

template <class Texts>
nlohmann::ordered_json texts(const Texts& v) {
  auto j = nlohmann::ordered_json::array();
  for (const auto& t : v) j.push_back(to_utf8(t));
  return j;
}

// Every key of the object's `extra`, in its order, read through the typed
// getters (so that a change in how values are held cannot hide a change in
// what they are).
nlohmann::ordered_json extras(const velmora::mdobject& o) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  for (const auto& entry : o.extra) {
    const extra_key k = entry.first;
    const std::string name(velmora::extra_key_name(k));
    if (const auto* t = o.extra.text(k)) {
      j[name] = to_utf8(*t);
    } else if (const auto* s = o.extra.kind(k)) {
      j[name] = *s;
    } else if (const auto* rows = o.extra.rows(k)) {
      auto a = nlohmann::ordered_json::array();
      for (const auto& row : *rows) a.push_back(texts(row));
      j[name] = std::move(a);
    } else if (k == extra_key::items && o.extra.items()) {
      j[name] = texts(*o.extra.items());
    } else if (k == extra_key::item_meta && o.extra.meta()) {
      auto a = nlohmann::ordered_json::array();
      for (const auto& m : *o.extra.meta()) {
        nlohmann::ordered_json e;
        e["level"] = m.level ? nlohmann::ordered_json(*m.level) : nlohmann::ordered_json();
        e["ordered"] = m.ordered ? nlohmann::ordered_json(*m.ordered) : nlohmann::ordered_json();
        e["number"] = m.number ? nlohmann::ordered_json(to_utf8(*m.number)) : nlohmann::ordered_json();
        a.push_back(std::move(e));
      }
      j[name] = std::move(a);
    } else if (auto v = o.extra.integer(k)) {
      j[name] = *v;
    } else {
      j[name] = "?";
    }
  }
  return j;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // As the program does: large buffers are given back to the system when
  // freed, instead of staying in the heap once a large one has been freed.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
  velmora::text::install_system_memory_policy();
  CLI::App app{"Prints the Markdown engine's blocks, reader text and reader objects as JSON."};
  std::string path = "-";
  bool no_headings = false, no_formatting = false, no_lists = false, count = false, all = false;
  app.add_option("file", path, "Markdown file to read; - or nothing for standard input");
  app.add_flag("--no-headings", no_headings, "reader option show_headings off");
  app.add_flag("--no-formatting", no_formatting, "reader option show_formatting off");
  app.add_flag("--no-lists", no_lists, "reader option show_lists off");
  app.add_flag("--count", count, "print only blocks=N reader_objects=M reader_chars=K");
  app.add_flag("--extras", all, "also print every object's extra values");
  CLI11_PARSE(app, argc, argv);

  std::u32string source;
  try {
    std::string bytes;
    if (path == "-") {
      bytes = read_all(std::cin);
    } else {
      std::ifstream in(path, std::ios::binary);
      if (!in) {
        std::cerr << "engine_dump: cannot read " << path << "\n";
        return 1;
      }
      bytes = read_file(in);
    }
    source = velmora::text::from_utf8(bytes);
  } catch (const velmora::text::utf8_error& e) {
    std::cerr << "engine_dump: " << path << " is not valid UTF-8 (" << e.what() << ")\n";
    return 1;
  }

  velmora::ReaderOptions options;
  options.show_headings = !no_headings;
  options.show_formatting = !no_formatting;
  options.show_lists = !no_lists;
  velmora::mdparser parser(std::move(source), options);
  // Nothing below reads the source again.
  const auto [reader_text, view] = parser.take_reader_document(velmora::mdparser::source_after::dropped);

  if (count) {
    std::cout << "blocks=" << parser.objects.size() << " reader_objects=" << view.objects.size()
              << " reader_chars=" << reader_text.size() << "\n";
    finish();
  }

  nlohmann::ordered_json out;
  out["blocks"] = nlohmann::ordered_json::array();
  for (const auto& b : parser.objects) {
    auto j = base(b);
    if (all) j["extra"] = extras(b);
    out["blocks"].push_back(std::move(j));
  }
  out["reader_text"] = to_utf8(reader_text);
  out["readtext"] = to_utf8(parser.readtext());
  out["reader_objects"] = nlohmann::ordered_json::array();
  for (const auto& o : view.objects) {
    auto j = base(o);
    if (auto v = o.extra.integer(extra_key::source_start)) j["source_start"] = *v;
    if (auto v = o.extra.integer(extra_key::source_end)) j["source_end"] = *v;
    if (const auto* t = o.extra.text(extra_key::target)) j["target"] = to_utf8(*t);
    if (all) j["extra"] = extras(o);
    out["reader_objects"].push_back(std::move(j));
  }
  std::cout << out.dump(2) << "\n";
  finish();
}
