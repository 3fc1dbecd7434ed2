/*
 * Words the progress messages by filling fixed templates. A step's detail goes through shown
 * first, so a long one cannot stretch the line, while byte counts and seconds go in as they are.
 * still_message puts the phase text it is given in front of the seconds, without shortening it.
 */
#include "server/texts.h"

#include "base/text_table.h"
#include "base/utf8.h"

namespace server {
namespace {

constexpr std::size_t shown_detail_bytes = 256;

// The progress messages: each step as it begins, the answer's bytes as they
// arrive, and a step that goes on.
namespace progress_texts {
// The number in base::text<N> is the count of {} places, which fill must be given values for, in
// order; a text<> has none and is read with view().
constexpr base::text<1> looking_up{"looking up {}"};
constexpr base::text<1> connecting{"connecting to {}"};
constexpr base::text<1> securing{"TLS handshake with {}"};
constexpr base::text<> request_sent{"request sent, waiting for the service"};
constexpr base::text<1> redirected{"following a redirect to {}"};
constexpr base::text<2> bytes_of_total{"receiving the answer: {} of {} bytes"};
constexpr base::text<1> bytes{"receiving the answer: {} bytes"};
constexpr base::text<2> still{"{}, {} s so far"};
constexpr base::text<> starting{"starting"};
}  // namespace progress_texts

}  // namespace

std::string shown(std::string_view text) { return base::shortened(text, shown_detail_bytes); }

std::string step_message(http::exchange_step step, std::string_view detail) {
  // Without a default, a compiler that warns about unhandled enumerators can point out a step
  // added without a message; at run time it would give an empty string.
  switch (step) {
    case http::exchange_step::looking_up:
      return progress_texts::looking_up.fill(shown(detail));
    case http::exchange_step::connecting:
      return progress_texts::connecting.fill(shown(detail));
    case http::exchange_step::securing:
      return progress_texts::securing.fill(shown(detail));
    case http::exchange_step::request_sent:
      return std::string(progress_texts::request_sent.view());
    case http::exchange_step::redirected:
      return progress_texts::redirected.fill(shown(detail));
  }
  return {};
}

std::string bytes_message(std::uint64_t received, std::optional<std::uint64_t> total) {
  // This tests whether a total is present, not its value: a total of 0 still reads "0 of 0 bytes".
  return total ? progress_texts::bytes_of_total.fill(received, *total)
               : progress_texts::bytes.fill(received);
}

std::string still_message(std::string_view phase, std::int64_t seconds) {
  return progress_texts::still.fill(phase.empty() ? progress_texts::starting.view() : phase,
                                    seconds);
}

}  // namespace server
