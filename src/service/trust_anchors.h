#pragma once

#include <string_view>

namespace service {

// The built-in trust anchors: the PEM text of src/service/trust_anchors.pem,
// compiled into the program. The roots the client trusts are these and no
// others; nothing is read from the machine's certificate store.
std::string_view trust_anchors_pem();

}  // namespace service
