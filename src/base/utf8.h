#pragma once

#include <string>
#include <string_view>

#include "base/big_buffer.h"

namespace base {

// True when `bytes` is well-formed UTF-8 (no overlongs, no surrogates, nothing
// above U+10FFFF).
bool is_valid_utf8(std::string_view bytes) noexcept;

// `bytes` decoded as UTF-8 with each maximal invalid subpart replaced by
// U+FFFD, as the WHATWG Encoding Standard decodes.
std::string decode_lossy(std::string_view bytes);

// The same, into a buffer of exactly the decoded length, for large texts: the
// length is worked out first, so nothing is reserved that is not used.
big_array<char> decode_lossy_buffer(std::string_view bytes);

// `text` (valid UTF-8) as a reply or a log shows a name or a detail that may
// be huge: up to `max_bytes` bytes whole; longer, cut to its first
// `max_bytes` bytes, back to the start of a character, and marked with an
// ellipsis ("…").
std::string shortened(std::string_view text, std::size_t max_bytes);

// `bytes`, any bytes, as a line of standard error shows a text that came from
// a peer or a user: one line that a terminal cannot read as a control, whose
// every character is either itself or visibly escaped. Escaped are the C0
// controls ("\t", "\n", "\r", else "\x1b" and the like), DEL ("\x7f"), the
// C1 controls ("\x9b"), U+2028, U+2029 and the bidirectional controls
// U+202A..U+202E and U+2066..U+2069 ("\u202e"), and each byte of an invalid
// UTF-8 sequence ("\xff"); everything else, the backslash included, is kept.
// When the escaped text is longer than `max_bytes`, it is cut after the last
// character or escape that fits in `max_bytes` and marked with an ellipsis
// ("…"); the rest of `bytes` is not looked at.
std::string log_safe(std::string_view bytes, std::size_t max_bytes);

// True when `text` (valid UTF-8) is empty or only Unicode white space:
// U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000.
bool is_unicode_blank(std::string_view text) noexcept;

}  // namespace base
