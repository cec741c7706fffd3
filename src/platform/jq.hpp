// jq programs over libjq, which is opened with dlopen the first time a program is
// compiled, so that only the commands given a jq expression load it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace tb::jq {

// libjq could not be loaded (or lacks a function): the error names the library.
extern const Error ErrNoLibrary;
// The expression does not compile: the error carries jq's own message.
extern const Error ErrCompile;

class Program {
 public:
  virtual ~Program() = default;
  // Runs the program on one JSON document; every result goes to `out`: a string as
  // its text, anything else as compact JSON (as jq prints them with --raw-output
  // --compact-output), each followed by a newline. Fails with jq's message when the
  // input is not JSON or the program raises an error (results before it are kept).
  virtual Status run(std::string_view input, const std::function<void(std::string_view)>& out) = 0;
};

// Compiles `expr`; the error wraps ErrNoLibrary or ErrCompile.
Result<std::unique_ptr<Program>> compile(std::string_view expr);

}  // namespace tb::jq
