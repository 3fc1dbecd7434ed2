#pragma once

#include <cstddef>
#include <string>

#include "base/result.h"

namespace tls {

// Certificates trusted beside the built-in anchors, never instead of them: a
// certificate authority of the user's own, read from a PEM file once at
// start (VANTELMOR_CA_FILE).
struct extra_anchors {
  std::string pem;        // the file's text
  std::size_t count = 0;  // the certificates in it
};

// Why an anchor file adds nothing.
struct anchor_file_error {
  enum class reason {
    unreadable,      // opening or reading failed; code: errno
    too_large,       // more than max_anchor_file_bytes
    no_certificate,  // no PEM "CERTIFICATE" block that parses
    count_
  };
  reason why = reason::unreadable;
  int code = 0;
};

// A CA file holds a few certificates; a bundle of every public root is under
// 1 MiB. Anything past this is no CA file.
inline constexpr std::size_t max_anchor_file_bytes = 16 * 1024 * 1024;

// Reads the PEM file at `path` and counts the certificates in it (blocks of
// other kinds, such as keys, are passed over). Opens without blocking, so a
// FIFO without a writer reads as empty rather than hanging the start.
base::result<extra_anchors, anchor_file_error> read_anchor_file(const std::string& path);

}  // namespace tls
