#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "url/url.h"

namespace url {

// "Domain to ASCII" of the WHATWG URL Standard with beStrict false: UTS #46
// ToASCII, nontransitional, with CheckBidi and CheckJoiners on and
// CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength off. `domain` is valid
// UTF-8 (already percent-decoded). An all-ASCII domain is only lower-cased,
// without ICU. Fails with idna_error when UTS #46 reports an error; the
// result may be empty ("\u00AD" maps to nothing), which the host parser
// rejects.
base::result<std::string, url_error> domain_to_ascii(std::string_view domain);

}  // namespace url
