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

// True when `fd` is no open descriptor. main asks it of standard output
// before it opens a closed standard stream on /dev/null.
bool is_closed(int fd);

// --help or --version answered: the text of `which` written to `out_fd`,
// exit status 0. When standard output was closed at start (`out_was_closed`)
// or the write fails, one line on `err_fd` says so instead ("Error: cannot
// print the help: standard output is closed", or the system's words for the
// failed write) and the status is 1: a help that went nowhere is no success.
int answer_command(command which, bool out_was_closed, int out_fd, int err_fd);

}  // namespace server
