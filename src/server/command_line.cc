/*
 * Picks what the program does from its first argument and, for help or version, writes the text
 * and turns the outcome into an exit status. read_command_line makes the choice; answer_command
 * fetches the matching text and writes it. is_closed has to be asked before a closed standard
 * output is reopened, because out_was_closed must tell how the stream stood at start.
 */
#include "server/command_line.h"

#include <fcntl.h>

#include <cerrno>

#include "base/fill.h"
#include "base/version.h"
#include "base/write_fd.h"
#include "service/endpoint.h"

namespace server {

command read_command_line(int argc, const char* const* argv) {
  // argc can be 0 as well as 1, and either way the program serves. Arguments after the first are
  // not looked at, so "x --help" serves too.
  if (argc < 2 || argv[1] == nullptr) return command::serve;
  const std::string_view first = argv[1];
  if (first == "--help" || first == "-h") return command::help;
  if (first == "--version" || first == "-V") return command::version;
  return command::serve;
}

std::string usage_text() {
  // The two {} marks are filled in order: the program name in the usage line, then the default
  // endpoint beside VANTELMOR_URL.
  return base::fill(
      "Usage: {} [--help | --version]\n"
      "\n"
      "A Model Context Protocol server (stdio transport, protocol revision 2024-11-05) that\n"
      "lets an AI assistant consult the Vantelmor law-graph service. An assistant host starts\n"
      "it as a child process and talks JSON-RPC 2.0 to it over standard input and output, one\n"
      "message per line. It offers four tools (verify, ask, attest, gaps) and carries out each\n"
      "call as an HTTP(S) POST to the service; a 301, 302 or 303 answer is followed as a GET\n"
      "without the arguments, and a 307 or 308 is not followed. Run by hand, it waits for\n"
      "messages on standard input.\n"
      "\n"
      "Environment:\n"
      "  VANTELMOR_URL   the service's base URL (default {})\n"
      "  VANTELMOR_LOG   calls: a line per tool call on standard error when it ends;\n"
      "                  steps: that, and a line per step of each call\n"
      "  VANTELMOR_PROXY http://[user:password@]host:port: every call goes through this\n"
      "                  HTTP proxy, in a CONNECT tunnel (HTTPS_PROXY and the like are\n"
      "                  ignored)\n"
      "  VANTELMOR_CA_FILE\n"
      "                  a PEM file of CA certificates to trust beside the built-in roots\n"
      "\n"
      "Options:\n"
      "  -h, --help      print this help and exit\n"
      "  -V, --version   print the version and exit\n"
      "Any other argument is ignored.\n"
      "\n"
      "The README (README.md in the source) tells how to set it up in a host.\n",
      base::program_name, service::default_endpoint);
}

std::string version_text() {
  return base::fill("{} {}\n", base::program_name, base::program_version);
}

// F_GETFD only reads the descriptor's flags, so asking changes nothing. A failure other than EBADF
// does not count as closed.
bool is_closed(int fd) { return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

int answer_command(command which, bool out_was_closed, int out_fd, int err_fd) {
  const std::string_view what = which == command::version ? "the version" : "the help";
  // Checked before the write: once the descriptor has been opened on /dev/null, a write to it
  // would succeed and the lost text would end in status 0.
  if (out_was_closed) {
    (void)base::write_fd(err_fd,
                         base::fill("Error: cannot print {}: standard output is closed\n", what));
    return 1;
  }
  const auto wrote =
      base::write_fd(out_fd, which == command::version ? version_text() : usage_text());
  if (wrote) return 0;
  (void)base::write_fd(err_fd, base::fill("Error: cannot print {}: {}\n", what,
                                          base::os_error_message(wrote.error().code)));
  return 1;
}

}  // namespace server
