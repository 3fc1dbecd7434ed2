#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

// How to start the built server for one process test.
struct run_options {
  std::string stdin_bytes;
  // Environment changes on top of this process's environment: a value sets
  // the variable, nullopt removes it.
  std::map<std::string, std::optional<std::string>> env;
  bool close_stdin = false;   // start with descriptor 0 closed
  bool close_stdout = false;  // start with descriptor 1 closed
  bool close_stderr = false;  // start with descriptor 2 closed
  // Give the child a stdout pipe whose reading end is already closed.
  bool stdout_reader_gone = false;
  // Open this file as the child's stderr instead of a pipe (e.g. /dev/full).
  std::optional<std::string> stderr_path;
  // Start the binary through this program, which gets the binary's path as
  // its one argument (the dynamic loader run as a command, say).
  std::optional<std::string> launcher;
  // Command-line arguments after the program's name.
  std::vector<std::string> args;
};

struct run_result {
  std::string out;
  std::string err;
  int exit_status = -1;  // -1 when the process was killed by a signal
  int signal = 0;
};

// Runs the vantelmor-client binary to completion with `options`.
// This process's environment with `changes` applied (a value sets the
// variable, nullopt removes it), as "NAME=value" strings for execve.
std::vector<std::string> child_environment(
    const std::map<std::string, std::optional<std::string>>& changes);

run_result run_binary(const run_options& options);

}  // namespace test_support
