/*
 * Encodes through OpenSSL's EVP_EncodeBlock into a string sized beforehand.
 */
#include "http/base64.h"

#include <openssl/evp.h>

namespace http {

std::string base64_encode(std::string_view bytes) {
  // Four input bytes need 4 * 2 + 1 = 9; the resize drops the NUL.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');  // EVP_EncodeBlock adds a NUL
  const int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
  out.resize(written > 0 ? std::size_t(written) : 0);
  return out;
}

}  // namespace http
