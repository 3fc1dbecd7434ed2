#pragma once

#include <string>
#include <string_view>

namespace server {

// What the command line asks of the program. A host starts it with no
// arguments, or with arguments of its own, which are ignored: only a first
// argument of exactly "--help"/"-h" or "--version"/"-V" is read.
enum class command { serve, help, version };

command read_command_line(int argc, const char* const* argv);

// What --help prints on standard output: what the program is, how a host
// uses it, its environment variables and where the README is.
std::string usage_text();

// What --version prints: "vantelmor-client 0.1.0" and a line feed.
std::string version_text();

}  // namespace server
