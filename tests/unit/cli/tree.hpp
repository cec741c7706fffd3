// A small command tree for the parser tests, shaped like the tool's: a root with
// persistent flags and a version, a group with an alias, leaves with every kind of
// flag and argument rule, and a hidden command.
#pragma once

#include <memory>
#include <sstream>
#include <string>

#include "cli/command.hpp"

namespace tb::cli::testing {

struct Tree {
  std::unique_ptr<Command> root;
  Command* ran = nullptr;  // the command whose run was called
  Args args;               // the arguments it got
  std::ostringstream out;

  Tree() {
    root = std::make_unique<Command>("app", "Work with an app");
    root->version = "1.2.3";
    root->versionTemplate = "app {{.Version}}\n";
    auto& g = root->persistentFlags();
    g.addString("store", 's', "", "store domain");
    g.addString("profile", 0, "", "named account");
    g.addBool("json", 'j', false, "emit JSON");

    auto theme = std::make_unique<Command>("theme", "Work with the theme");
    theme->aliases = {"th"};
    auto push = std::make_unique<Command>("push [dir]", "Push the theme");
    push->args = MaximumNArgs(1);
    push->flags().addBool("force", 'f', false, "push even when the server moved");
    push->flags().addStringArray("only", 0, "push only this `glob`");
    push->flags().addStringSlice("tags", 't', "tags to set");
    push->flags().addDuration("interval", 0, std::chrono::seconds(2), "how often to poll");
    push->flags().addInt("limit", 'n', 0, "at most this many");
    push->run = record();
    theme->add(std::move(push));
    auto pull = std::make_unique<Command>("pull", "Pull the theme");
    pull->args = NoArgs();
    pull->run = record();
    theme->add(std::move(pull));
    root->add(std::move(theme));

    auto api = std::make_unique<Command>("api [METHOD] <PATH>", "Send a request");
    api->args = RangeArgs(1, 2);
    api->flags().addStringArray("field", 'F', "a field");
    api->run = record();
    root->add(std::move(api));

    auto version = std::make_unique<Command>("version", "Print the version");
    version->args = NoArgs();
    version->run = record();
    root->add(std::move(version));

    auto secret = std::make_unique<Command>("secret", "Not listed");
    secret->hidden = true;
    secret->run = record();
    root->add(std::move(secret));
  }

  RunFn record() {
    return [this](Command& cmd, const Args& a) -> Status {
      ran = &cmd;
      args = a;
      return {};
    };
  }

  Status run(const Args& argv) { return execute(*root, argv, out); }
};

}  // namespace tb::cli::testing
