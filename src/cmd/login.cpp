// `login` files an API key in the system keychain under a store domain. It does not
// talk to the API, and reads --store directly: the environment, the profiles and the
// settings files are not consulted. The store flag and the command's shape are shared
// with `logout`.
#include "cmd/login.hpp"

#include <istream>
#include <ostream>

#include "base/format.hpp"
#include "cmd/commands.hpp"
#include "cmdutil/output.hpp"
#include "config/defaults.hpp"
#include "platform/keychain.hpp"

namespace tb {

Result<std::string> storeFlag(const cli::Command& cmd) {
  std::string store = cmd.getString("store");
  if (trimASCIISpace(store).empty()) {
    return fail(errorf("--store is required, for example --store %s: %w", ExampleStore, ErrUsage));
  }
  return store;
}

// login and logout differ only in their texts and their run.
std::unique_ptr<cli::Command> keyCommand(Context& ctx, const char* use, const char* shortHelp, const char* longHelp,
                                         Status (*run)(Context&, const cli::Command&)) {
  auto cmd = std::make_unique<cli::Command>(use, shortHelp);
  cmd->longHelp = longHelp;
  cmd->args = cli::NoArgs();
  cmd->run = [&ctx, run](cli::Command& self, const cli::Args&) { return run(ctx, self); };
  return cmd;
}

namespace {

// The most a piped key may take; the rest of the line is ignored.
constexpr size_t MaxPipedKey = 4096;

// The key from the terminal with echo off, or from a pipe up to the first line feed.
Result<std::string> readKey(Context& ctx) {
  if (ctx.stdinIsTerminal) {
    *ctx.out << "API key (input hidden): " << std::flush;
    Result<std::string> line = ctx.readHiddenLine ? ctx.readHiddenLine() : fail("no terminal");
    *ctx.out << "\n" << std::flush;
    if (!line) return fail("could not read the api key");
    return line;
  }
  std::string key;
  if (ctx.readInputLine) {
    // A writer that never sends nor closes must not hold the command past Ctrl-C.
    Result<std::string> line = ctx.readInputLine(MaxPipedKey);
    if (!line && line.error().is(ErrCanceled)) return fail(errorf("could not read the api key from stdin: %w", line.error()));
    if (line) key = std::move(*line);
  } else {
    char c;
    while (key.size() < MaxPipedKey && ctx.in && ctx.in->get(c)) {
      key.push_back(c);
      if (c == '\n') break;
    }
  }
  if (key.empty()) return fail("could not read the api key from stdin");
  return key;
}

Status runLogin(Context& ctx, const cli::Command& cmd) {
  Result<std::string> store = storeFlag(cmd);
  if (!store) return fail(store.error());
  Result<std::string> read = readKey(ctx);
  if (!read) return fail(read.error());
  std::string key(trimASCIISpace(*read));
  if (key.empty()) return fail(errorf("no api key was provided: %w", ErrUsage));
  // A key is sent in a header: a control character in it would never authenticate, and
  // could split the header.
  for (size_t i = 0; i < key.size(); i++) {
    const auto c = static_cast<unsigned char>(key[i]);
    if (c < 0x20 || c == 0x7f)
      return fail(errorf("the api key has a control character (byte %d of %d), so it cannot be a key; copy it "
                         "again: %w",
                         i + 1, key.size(), ErrUsage));
  }
  if (!ctx.keychain) return fail(errorf("could not save the key for %s: %w", *store, Error("no keychain")));
  if (Status st = ctx.keychain().Set(*store, key); !st) {
    return fail(errorf("could not save the key for %s: %w", *store, st.error()));
  }
  json::Value doc = json::Value::object();
  doc.set("saved", true);
  doc.set("store", *store);
  return emit(*ctx.out, jsonFlag(cmd), tb::sprintf("Saved an API key for %s in the system keychain.\n", termSafe(*store)), doc);
}

}  // namespace

std::unique_ptr<cli::Command> newLoginCmd(Context& ctx) {
  return keyCommand(ctx, "login", "Store an API key for a store",
                    "Reads an API key and files it in the system keychain.\n\n"
                    "The key is never echoed and never written to your shell history. Pipe it on stdin for CI, "
                    "or leave stdin attached to a terminal to be prompted.",
                    runLogin);
}

}  // namespace tb
