#pragma once

#include <string_view>

namespace tls {

// The built-in trust anchors: the PEM text of src/tls/trust_anchors.pem,
// compiled into the program. The roots the client trusts are these and no
// others; nothing is read from the machine's certificate store.
std::string_view trust_anchors_pem();

}  // namespace tls
