// The settings of the program's tool calls. Linked into the program only:
// tests link a definition of their own (tests/support/test_call_settings.cc).
#include "service/forward.h"

namespace service {

http::client_settings call_settings() { return product_call_settings(); }

}  // namespace service
