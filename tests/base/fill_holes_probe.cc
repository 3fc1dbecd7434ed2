// Compiled by check_fill_holes.sh once per PROBE: 0 must compile, every
// other case must not, because its holes and arguments differ.
#include <string>

#include "base/fill.h"

std::string probe() {
#if PROBE == 0
  return base::fill("{} and {}", "a", std::string("b"));
#elif PROBE == 1
  return base::fill("{} and {}", "a");  // one argument short
#elif PROBE == 2
  return base::fill("{}", "a", "b");  // one argument too many
#elif PROBE == 3
  return base::fill("no hole", "a");
#elif PROBE == 4
  const char* runtime = "{}";
  return base::fill(runtime, "a");  // a pattern not known at compile time
#endif
}
