#include "url/idna.h"

#include <unicode/uidna.h>

#include <climits>
#include <cstdint>
#include <memory>

namespace url {
namespace {

struct uidna_close_deleter {
  void operator()(UIDNA* p) const noexcept { uidna_close(p); }
};

// The UTS #46 processor is immutable once opened, so one serves the whole
// process; it is opened on first use.
const UIDNA* uts46() {
  static const std::unique_ptr<UIDNA, uidna_close_deleter> idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* p =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &status);
    return std::unique_ptr<UIDNA, uidna_close_deleter>(U_SUCCESS(status) ? p : nullptr);
  }();
  return idna.get();
}

// ICU reports these whatever the options; the URL Standard turns their checks
// off: CheckHyphens (leading, trailing, "--" in positions 3 and 4) and
// VerifyDnsLength (empty labels, labels over 63 and names over 253 bytes).
constexpr std::uint32_t ignored_errors =
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4 |
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

bool is_ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

base::result<std::string, url_error> domain_to_ascii(std::string_view domain) {
  // An ASCII domain is only lower-cased: UTS #46 maps nothing else in ASCII
  // with UseSTD3ASCIIRules off, and the URL Standard's tests expect ASCII
  // "xn--" labels to pass unchecked ("xn--a", "xn--a-yoc"). Forbidden code
  // points are the host parser's business.
  if (is_ascii(domain)) {
    std::string out(domain);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  const UIDNA* idna = uts46();
  if (idna == nullptr || domain.size() > std::size_t(INT32_MAX / 4))
    return base::unexpected(url_error::idna_error);

  std::string out(domain.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                               static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~ignored_errors) != 0)
      return base::unexpected(url_error::idna_error);
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return base::unexpected(url_error::idna_error);
}

}  // namespace url
