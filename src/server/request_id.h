#pragma once

#include <cstddef>
#include <string>

#include "json/json_raw.h"
#include "json/json_value.h"
#include "json/json_writer.h"

namespace server {

// A request's id as its reply echoes it: the compact text of the request's
// "id" member, or null when it has none. The id is held as the text the
// request wrote it in, and its compact text written from that text whenever
// it is needed: never made into a value, so that an id costs its own size
// whatever its shape (an id such as [{},{},…] as a value tree costs dozens of
// times its size), and never held as its compact text, which for an id such
// as [1e15,…] is several times longer than the id as written.
class request_id {
 public:
  // null
  request_id() = default;
  // The id a request wrote as `id`; its text is copied.
  explicit request_id(const json::raw_value& id) : text_(id) {}
  // An id made in code (tests, benchmarks).
  request_id(const json::value& id)  // NOLINT: a value is an id
      : text_(id) {}

  // The id where it stands in the held text.
  json::raw_value text() const noexcept { return text_.view(); }
  // The length of its compact text, worked out by walking its text.
  std::size_t compact_size() const { return json::compact_text_size(text()); }

 private:
  json::raw_text text_;
};

}  // namespace server
