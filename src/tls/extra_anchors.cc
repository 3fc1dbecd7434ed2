/*
 * Reads a whole PEM file into memory under a size cap, then parses it once just to count its
 * certificates. The text itself is returned, and the parsed certificates are freed as they are
 * counted.
 */
#include "tls/extra_anchors.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <cerrno>

#include "net/unique_fd.h"
#include "tls/openssl_ptr.h"

namespace tls {

base::result<extra_anchors, anchor_file_error> read_anchor_file(const std::string& path) {
  using reason = anchor_file_error::reason;
  const net::unique_fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.is_open()) return base::unexpected(anchor_file_error{reason::unreadable, errno});
  extra_anchors found;
  char buf[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    // A signal interrupted the read before any data arrived, so it is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::unexpected(anchor_file_error{reason::unreadable, errno});
    if (n == 0) break;
    // Checked before appending, so the text never exceeds the cap; that also keeps the int cast
    // below in range.
    if (found.pem.size() + std::size_t(n) > max_anchor_file_bytes) {
      return base::unexpected(anchor_file_error{reason::too_large});
    }
    found.pem.append(buf, std::size_t(n));
  }
  bio_ptr bio(BIO_new_mem_buf(found.pem.data(), int(found.pem.size())));
  if (bio) {
    while (x509_ptr cert{PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)}) ++found.count;
  }
  // Reading stops with an error at the end of the text, or at a block that
  // does not parse.
  ERR_clear_error();
  if (found.count == 0) return base::unexpected(anchor_file_error{reason::no_certificate});
  return found;
}

}  // namespace tls
