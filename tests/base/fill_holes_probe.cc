// Compiled by check_fill_holes.sh once per PROBE: 0 must compile, every
// other case must not, because a text's holes and what fills them differ, or
// a table's rows do not stand one per value in the enum's order. The script
// names the diagnostic each case must fail with.
#include <string>

#include "base/fill.h"
#include "base/text_table.h"

enum class probe_text { first, second, count_ };

std::string probe() {
#if PROBE == 0
  constexpr base::text<1> single{"single {}"};
  constexpr base::text_table<probe_text, 0, probe_text::first, probe_text::second> fixed{{
      {probe_text::first, "first"},
  }};
  constexpr base::text_table<probe_text, 1, probe_text::second> holed{{
      {probe_text::second, "second {}"},
  }};
  return base::fill("{} and {}", "a", std::string("b")) + base::fill("{}", 42) + single.fill(7) +
         std::string(fixed.text(probe_text::first)) + holed.fill(probe_text::second, 7);
#elif PROBE == 1
  return base::fill("{} and {}", "a");  // one argument short
#elif PROBE == 2
  return base::fill("{}", "a", "b");  // one argument too many
#elif PROBE == 3
  return base::fill("no hole", "a");
#elif PROBE == 4
  const char* runtime = "{}";
  return base::fill(runtime, "a");  // a pattern not known at compile time
#elif PROBE == 5
  return base::fill("{}", true);  // a bool is neither a text nor a number
#elif PROBE == 6
  constexpr base::text<1> single{"no hole"};  // says it has a hole, has none
  return single.fill(7);
#elif PROBE == 7
  constexpr base::text_table<probe_text> texts{{
      {probe_text::first, "first"},
      {probe_text::second, "second {}"},  // a stray hole in a table of fixed texts
  }};
  return std::string(texts.text(probe_text::first));
#elif PROBE == 8
  constexpr base::text_table<probe_text> texts{{
      {probe_text::second, "second"},  // out of order
      {probe_text::first, "first"},
  }};
  return std::string(texts.text(probe_text::first));
#elif PROBE == 9
  constexpr base::text_table<probe_text> texts{{
      {probe_text::first, "first"},  // the second row is missing
  }};
  return std::string(texts.text(probe_text::first));
#elif PROBE == 10
  constexpr base::text<1> single{"single {}"};
  return single.fill();  // filled short
#elif PROBE == 11
  constexpr base::text_table<probe_text, 1> texts{{
      {probe_text::first, "first {}"},
      {probe_text::second, "second {}"},
  }};
  return texts.fill(probe_text::second);  // a row picked at run time, filled short
#endif
}
