/*
 * Builds a table of JSON-RPC input lines and expected replies, covering id echoing, method and
 * tool lookup, shortened names, parse errors and blank lines. Callers get the rows by value from
 * request_rows(), which assembles the long names and the shared initialize result on each call.
 * Replies are spelled with sorted object keys and no line feed, hence "error" before "id" and "id"
 * before "jsonrpc". Ids repeat between rows, so an id alone does not identify a row.
 */
#pragma once

// Request lines and the exact reply line each gets (empty: no reply), for the
// in-process test of the server layer and the process test of the binary.
#include <string>
#include <vector>

namespace test_support {

// The rows are initialized by position, so the order of the members matters. Rows that give just
// two strings leave is_line_level false. `in` carries no line feed; the CR LF row holds its
// carriage return alone.
struct request_row {
  std::string in, out;
  // Handled by the line reader and the loop, not by reply_to_line: blank
  // lines, and a line ending in CR LF.
  bool is_line_level = false;
};

// Repeats a whole string, which the std::string fill constructor cannot do for a multi-byte
// character. "\xC3\xA9" 300 times is 600 bytes, and a cut at 256 bytes keeps exactly 128 of these
// two-byte characters.
inline std::string repeated(const std::string& s, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += s;
  return out;
}

// Ids come back as JSON values, not as source text: 1.50 becomes 1.5, 1e2 becomes 100.0, and an
// object id has its keys sorted. 18446744073709551615 is the largest unsigned 64-bit number and
// would lose digits as a double. Of two "method" keys the last counts. A method that is not a
// string, or a request that is an array, gives an unknown method with an empty name.
inline std::vector<request_row> request_rows() {
  // Ends with the brace that closes the whole reply, so the text put before it must open the
  // object and end in a comma. The version stays 2024-11-05 even though the first row asks for
  // another.
  const std::string init_result =
      R"("result":{"capabilities":{"tools":{}},"protocolVersion":"2024-11-05","serverInfo":{"name":"vantelmor-client","version":"0.1.0"}}})";
  // In the row with 255 letters and a three-byte character, byte 256 falls inside that character,
  // so the cut moves back to 255. Error columns count from 1: in "{} {}" the second object starts
  // at column 4. A no-break space before an object is a parse error, while a line of nothing else
  // counts as blank.
  return {
      {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})",
       R"({"id":1,"jsonrpc":"2.0",)" + init_result},
      {R"({"method":"initialize"})", R"({"id":null,"jsonrpc":"2.0",)" + init_result},
      {R"({"jsonrpc":"2.0","id":"abc","method":"ping"})",
       R"({"id":"abc","jsonrpc":"2.0","result":{}})"},
      {R"({"jsonrpc":"2.0","id":{"z":1,"a":[true]},"method":"ping"})",
       R"({"id":{"a":[true],"z":1},"jsonrpc":"2.0","result":{}})"},
      {R"({"id":1.50,"method":"ping"})", R"({"id":1.5,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":7.0,"method":"ping"})", R"({"id":7.0,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":1e2,"method":"ping"})", R"({"id":100.0,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":-5,"method":"ping"})", R"({"id":-5,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":18446744073709551615,"method":"ping"})",
       R"({"id":18446744073709551615,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":null,"method":"ping"})", R"({"id":null,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":false,"method":"ping"})", R"({"id":false,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":["a",[]],"method":"ping"})", R"({"id":["a",[]],"jsonrpc":"2.0","result":{}})"},
      {R"({"id":"\u00e9\n\u2028","method":"ping"})",
       "{\"id\":\"\xC3\xA9\\n\xE2\x80\xA8\",\"jsonrpc\":\"2.0\",\"result\":{}}"},
      {R"({"jsonrpc":"2.0","id":3,"method":"notifications/initialized"})", ""},
      {R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})", ""},
      {R"({"jsonrpc":"2.0","id":2,"method":"Initialize"})",
       R"({"error":{"code":-32601,"message":"unknown method: Initialize"},"id":2,"jsonrpc":"2.0"})"},
      {R"({"id":2,"method":"tools/list "})",
       R"({"error":{"code":-32601,"message":"unknown method: tools/list "},"id":2,"jsonrpc":"2.0"})"},
      {R"({"id":2,"method":5})",
       R"({"error":{"code":-32601,"message":"unknown method: "},"id":2,"jsonrpc":"2.0"})"},
      {R"([{"jsonrpc":"2.0","id":1,"method":"tools/list"}])",
       R"({"error":{"code":-32601,"message":"unknown method: "},"id":null,"jsonrpc":"2.0"})"},
      {R"({"id":4,"method":"tools/list","method":"ping"})",
       R"({"id":4,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":5,"method":"tools/call","params":{"name":"Verify","arguments":{}}})",
       R"({"error":{"code":-32601,"message":"no such tool: Verify"},"id":5,"jsonrpc":"2.0"})"},
      // Names over 256 bytes are cut at a character boundary and marked "…".
      {R"({"id":6,"method":")" + std::string(256, 'm') + R"("})",
       R"({"error":{"code":-32601,"message":"unknown method: )" + std::string(256, 'm') +
           R"("},"id":6,"jsonrpc":"2.0"})"},
      {R"({"id":6,"method":")" + std::string(257, 'm') + R"("})",
       R"({"error":{"code":-32601,"message":"unknown method: )" + std::string(256, 'm') +
           "\xE2\x80\xA6\"},\"id\":6,\"jsonrpc\":\"2.0\"}"},
      {R"({"id":6,"method":")" + std::string(255, 'm') + "\xE2\x82\xAC" + R"(x"})",
       R"({"error":{"code":-32601,"message":"unknown method: )" + std::string(255, 'm') +
           "\xE2\x80\xA6\"},\"id\":6,\"jsonrpc\":\"2.0\"}"},
      {R"({"id":6,"method":"tools/call","params":{"name":")" + repeated("\xC3\xA9", 300) + R"("}})",
       R"({"error":{"code":-32601,"message":"no such tool: )" + repeated("\xC3\xA9", 128) +
           "\xE2\x80\xA6\"},\"id\":6,\"jsonrpc\":\"2.0\"}"},
      {R"({"id":5,"method":"tools/call","params":"verify"})",
       R"({"error":{"code":-32601,"message":"no such tool: "},"id":5,"jsonrpc":"2.0"})"},
      {R"({"id":5,"method":"tools/call"})",
       R"({"error":{"code":-32601,"message":"no such tool: "},"id":5,"jsonrpc":"2.0"})"},
      {"{",
       R"({"error":{"code":-32700,"message":"parse error: EOF while parsing an object at line 1 column 1"},"id":null,"jsonrpc":"2.0"})"},
      {"{} {}",
       R"({"error":{"code":-32700,"message":"parse error: trailing characters at line 1 column 4"},"id":null,"jsonrpc":"2.0"})"},
      {"\xC2\xA0{\"id\":1,\"method\":\"ping\"}",
       R"({"error":{"code":-32700,"message":"parse error: expected value at line 1 column 1"},"id":null,"jsonrpc":"2.0"})"},
      {R"({"id":9,"method":"ping"})"
       "\r",
       R"({"id":9,"jsonrpc":"2.0","result":{}})", true},
      {" \t ", "", true},
      {"\f", "", true},
      {"\xC2\xA0", "", true},
      {"\xE3\x80\x80 \xE2\x80\xA8", "", true},
  };
}

}  // namespace test_support
