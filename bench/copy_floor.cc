// The least a tool call can cost from outside, as a stand-in server for
// process_bench's --baseline-binary: each tools/call line becomes one POST to
// VANTELMOR_URL (plain http on 127.0.0.1), the answer is read whole into a
// buffer kept across calls, copied once into the reply line (line feeds made
// spaces, one memchr pass) and the line written to stdout. No JSON is read or
// written, so its CPU is what the kernel and two copies take for the same
// bytes. COPY_FLOOR_RATIO (default 1.09) sizes the reply line against the
// answer, so that it matches the real server's for a shape. Other lines with
// an id get an empty result. The line is not JSON a host could read (the
// answer's quotes stand as they are): process_bench only looks for "result".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

void write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written <= 0) std::exit(1);
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

int connect_to(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::exit(2);
  return fd;
}

// The answer's body, by its Content-Length, into `body` (grown, never shrunk).
std::size_t read_answer(int fd, std::vector<char>& body) {
  std::string head;
  char chunk[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got <= 0) std::exit(3);
    head.append(chunk, static_cast<std::size_t>(got));
    const std::size_t end = head.find("\r\n\r\n");
    if (end == std::string::npos) continue;
    const std::size_t field = head.find("Content-Length: ");
    if (field == std::string::npos) std::exit(3);
    const std::size_t length = std::strtoul(head.c_str() + field + 16, nullptr, 10);
    if (body.size() < length) body.resize(length);
    std::size_t have = head.size() - end - 4;
    std::memcpy(body.data(), head.data() + end + 4, have);
    while (have < length) {
      const ssize_t more = ::read(fd, body.data() + have, length - have);
      if (more <= 0) std::exit(3);
      have += static_cast<std::size_t>(more);
    }
    return length;
  }
}

}  // namespace

int main() {
  const char* url = std::getenv("VANTELMOR_URL");
  const char* port_text = url == nullptr ? nullptr : std::strrchr(url, ':');
  if (port_text == nullptr) return 2;
  const int port = std::atoi(port_text + 1);
  const char* ratio_text = std::getenv("COPY_FLOOR_RATIO");
  const double ratio = ratio_text == nullptr ? 1.09 : std::atof(ratio_text);

  static constexpr std::string_view request =
      "POST /v1/verify HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
      "Content-Length: 11\r\nConnection: close\r\n\r\n{\"claim\":1}";
  static constexpr std::string_view empty_result = "{\"jsonrpc\":\"2.0\",\"id\":0,\"result\":{}}\n";
  static constexpr std::string_view line_start = "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":\"";

  std::string input;
  std::vector<char> body;
  std::vector<char> line;
  char chunk[64 * 1024];
  for (;;) {
    std::size_t end = 0;
    while ((end = input.find('\n')) == std::string::npos) {
      const ssize_t got = ::read(0, chunk, sizeof chunk);
      if (got <= 0) return 0;
      input.append(chunk, static_cast<std::size_t>(got));
    }
    const std::string request_line = input.substr(0, end);
    input.erase(0, end + 1);
    if (request_line.find("\"id\"") == std::string::npos) continue;
    if (request_line.find("tools/call") == std::string::npos) {
      write_all(1, empty_result.data(), empty_result.size());
      continue;
    }

    const int fd = connect_to(port);
    write_all(fd, request.data(), request.size());
    const std::size_t length = read_answer(fd, body);
    ::close(fd);

    const auto size = static_cast<std::size_t>(static_cast<double>(length) * ratio);
    line.resize(std::max(size, length) + line_start.size() + 3);
    char* out = line.data();
    std::memcpy(out, line_start.data(), line_start.size());
    out += line_start.size();
    std::memcpy(out, body.data(), length);
    for (char* at = out;
         (at = static_cast<char*>(std::memchr(at, '\n', length - (at - out)))) != nullptr;)
      *at = ' ';
    out += length;
    if (size > length) {
      std::memset(out, ' ', size - length);
      out += size - length;
    }
    std::memcpy(out, "\"}\n", 3);
    out += 3;
    write_all(1, line.data(), static_cast<std::size_t>(out - line.data()));
  }
}
