#include "server/command_line.h"

#include "base/fill.h"
#include "base/version.h"
#include "service/endpoint.h"

namespace server {

command read_command_line(int argc, const char* const* argv) {
  if (argc < 2 || argv[1] == nullptr) return command::serve;
  const std::string_view first = argv[1];
  if (first == "--help" || first == "-h") return command::help;
  if (first == "--version" || first == "-V") return command::version;
  return command::serve;
}

std::string usage_text() {
  return base::fill(
      "Usage: {} [--help | --version]\n"
      "\n"
      "A Model Context Protocol server (stdio transport, protocol revision 2024-11-05) that\n"
      "lets an AI assistant consult the Vantelmor law-graph service. An assistant host starts\n"
      "it as a child process and talks JSON-RPC 2.0 to it over standard input and output, one\n"
      "message per line. It offers four tools (verify, ask, attest, gaps) and carries out each\n"
      "call as one HTTPS POST to the service. Run by hand, it waits for messages on standard\n"
      "input.\n"
      "\n"
      "Environment:\n"
      "  VANTELMOR_URL   the service's base URL (default {})\n"
      "  VANTELMOR_LOG   calls: a line per tool call on standard error when it ends;\n"
      "                  steps: that, and a line per step of each call\n"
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

}  // namespace server
