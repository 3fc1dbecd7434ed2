#pragma once

// The request lines process tests write to the server, the replies they
// expect, and the service's answer they script most.
#include <string>
#include <string_view>

namespace test_support {

// A tools/call of "verify" with no arguments, line feed included.
inline std::string call(std::string_view id) {
  return R"({"jsonrpc":"2.0","id":)" + std::string(id) +
         R"(,"method":"tools/call","params":{"name":"verify","arguments":{}}})"
         "\n";
}

inline std::string cancel(std::string_view id) {
  return R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":)" +
         std::string(id) +
         R"(,"reason":"stopped"}})"
         "\n";
}

inline std::string ping(std::string_view id) {
  return R"({"jsonrpc":"2.0","id":)" + std::string(id) +
         R"(,"method":"ping"})"
         "\n";
}

// The reply to a ping, without its line feed.
inline std::string pong(std::string_view id) {
  return R"({"id":)" + std::string(id) + R"(,"jsonrpc":"2.0","result":{}})";
}

// The reply to a call the service answered with "{}", without its line feed.
inline std::string answered(std::string_view id) {
  return R"({"id":)" + std::string(id) +
         R"(,"jsonrpc":"2.0","result":{"content":[{"text":"{}","type":"text"}],"isError":false,"structuredContent":{}}})";
}

inline const std::string empty_object = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}";

}  // namespace test_support
