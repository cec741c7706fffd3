// `language-server`: the Language Server Protocol over standard input and output, for
// editors. It fetches the binding contract once at start and carries on without it
// when there is no store, no key or no answer, because an editor whose server fails
// to start is worse off than one whose server knows less.
#include <chrono>
#include <memory>

#include "api/schema.hpp"
#include "cmd/commands.hpp"
#include "cmdutil/target.hpp"
#include "lsp/server.hpp"
#include "themelint/schema.hpp"

namespace tb {
namespace {

constexpr auto kContractWait = std::chrono::seconds(15);

// The contract for the command's target, or nothing. Nothing is printed either way:
// standard output belongs to the protocol.
std::unique_ptr<themelint::schemaAdapter> contractFor(const cli::Command& cmd, const Context& ctx) {
  CancelContext limited = ctx.cancel.withTimeout(kContractWait);
  auto client = clientFor(cmd, ctx);
  if (!client) return nullptr;
  auto schema = api::GetBindingSchema(*client, limited);
  limited.cancel();  // release the timer
  if (!schema) return nullptr;
  return std::make_unique<themelint::schemaAdapter>(std::move(*schema));
}

Status runLanguageServer(const cli::Command& cmd, Context& ctx) {
  auto schema = contractFor(cmd, ctx);
  lsp::Server server(*ctx.in, *ctx.out, schema.get());
  return server.Run();
}

}  // namespace

std::unique_ptr<cli::Command> newLanguageServerCmd(Context& ctx) {
  auto cmd = std::make_unique<cli::Command>("language-server", "Serve template completion and diagnostics to an editor");
  cmd->longHelp =
      "Speaks the Language Server Protocol over stdin and stdout, so an editor can complete binding paths, "
      "underline ones that do not exist, and explain what a property holds.\n\n"
      "THIS IS NOT RUN BY HAND. An editor starts it. See the docs for the VS Code and Neovim configuration.\n\n"
      "It fetches the contract once at startup. Without a store or a key it still runs and still reports the "
      "rules that need no schema, because an editor that fails to start is worse than one that knows less.";
  cmd->args = cli::NoArgs();
  cmd->run = [&ctx](cli::Command& self, const cli::Args&) -> Status { return runLanguageServer(self, ctx); };
  return cmd;
}

}  // namespace tb
