#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "json/json_writer.h"

// The text literal of `v` in `form`, written in blocks of 7 bytes, so that
// escapes and indents fall across block ends. Aborts if the sink, which takes
// every block, is said to have refused one.
template <typename V>
std::string literal_in_blocks(const V& v, json::text_form form) {
  json::string_sink sink;
  {
    json::text_writer out(sink, 7);
    out.text_literal(v, form);
    if (!out.finish()) {
      std::fprintf(stderr, "literal_in_blocks: a sink that takes every block was refused\n");
      std::abort();
    }
  }
  return sink.text;
}
