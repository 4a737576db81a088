// The reader options a fuzz input starts with, one byte each.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include "engine/mdparser.hpp"

inline velmora::ReaderOptions consume_reader_options(FuzzedDataProvider& in) {
  velmora::ReaderOptions options;
  options.show_headings = in.ConsumeBool();
  options.show_formatting = in.ConsumeBool();
  options.show_lists = in.ConsumeBool();
  return options;
}
