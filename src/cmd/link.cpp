// `link`: points the working directory at a store, after checking that the store
// answers with its key.
#include <ostream>

#include "api/errors.hpp"
#include "api/shop.hpp"
#include "base/format.hpp"
#include "cmd/commands.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/target.hpp"
#include "config/defaults.hpp"
#include "config/config.hpp"
#include "platform/keychain.hpp"

namespace tb {
namespace {

constexpr const char* TokenVariable = "TAMBOREL_TOKEN";

}  // namespace

// The store is normalised, a key is found and the store is queried before the project file is
// written, so a failed check leaves the file as it was.
Status runLink(const Context& ctx, const cli::Command& cmd, std::string store, std::ostream& w, bool asJSON) {
  if (store.size() >= 8 && store.starts_with("https://")) store.erase(0, 8);
  store = std::string(trimASCIISpace(store));
  if (store.empty()) return fail(errorf("name the store to link to: --store %s: %w", ExampleStore, ErrUsage));
  // Only the store given here and --api (else the default) take part; the key rule
  // of every other command holds.
  config::Config named;
  named.Store = store;
  named.APIBase = cmd.getString("api");
  // The target comes only from this config, built just above; every other source is passed empty.
  const Target target = explainTarget(named, {}, {}, "", false, {}, {});

  // When TAMBOREL_TOKEN is set it is used ahead of the keychain, and the source is recorded to
  // match.
  std::string token = ctx.env(TokenVariable);
  const KeySource source = token.empty() ? KeySource::Keychain : KeySource::Environment;
  auto client = keyedClient(ctx, target, source, [&]() -> Result<std::string> {
    if (!token.empty()) return std::move(token);
    // The keychain is looked up by the normalised store. A context with no keychain counts as a
    // failed lookup and falls through to the login hint.
    auto stored = ctx.keychain ? ctx.keychain().Get(store) : Result<std::string>(fail("no keychain"));
    if (stored) return stored;
    // Wraps ErrUnauthorized, so the exit code is 3.
    return fail(errorf("no api key stored for %s; run `tamborel login --store %s` first: %w", store, store,
                       ErrUnauthorized));
  });
  if (!client) return fail(client.error());
  auto shop = api::GetShop(*client, ctx.cancel);
  if (!shop) return fail(errorf("could not reach %s: %w", store, shop.error()));

  // The existing project file is loaded and only its Store is replaced, so its other settings
  // survive.
  auto project = config::LoadFile(config::ProjectFile, ctx.cwd);
  if (!project) return fail(project.error());
  project->Store = store;
  if (auto st = config::SaveFile(config::ProjectFile, *project, ctx.cwd); !st) return st;

  // "(not set)" appears only in the human text; the JSON keeps the empty string.
  const std::string locale = shop->DefaultLocale.empty() ? "(not set)" : shop->DefaultLocale;
  std::string human = tb::sprintf("Linked %s to %s (%s)\n", config::ProjectFile, termSafe(shop->Name), termSafe(shop->Domain));
  human += tb::sprintf("  store id  %s\n  currency  %s\n  locale    %s\n", termSafe(shop->ID), termSafe(shop->CurrencyCode),
                   termSafe(locale));
  human += "\nNext: tamborel env pull\n";
  json::Value doc = json::Value::object();
  doc.set("currency", shop->CurrencyCode);
  doc.set("locale", shop->DefaultLocale);
  doc.set("name", shop->Name);
  doc.set("path", config::ProjectFile);
  doc.set("store", store);
  doc.set("store_id", shop->ID);
  return emit(w, asJSON, human, doc);
}

std::unique_ptr<cli::Command> newLinkCmd(Context& ctx) {
  auto cmd = std::make_unique<cli::Command>("link", "Point this directory at a store");
  cmd->longHelp =
      "Writes .tamborel.json so every command in this directory knows which store it acts on, after CHECKING "
      "that the store answers and the key works.\n\nThe check is the point. Writing a config that turns out to "
      "be wrong moves the failure to the next command, where the message is about that command instead of "
      "about the link.";
  cmd->args = cli::NoArgs();
  cmd->flags().addString("to", 0, "", "store domain to link to (defaults to --store)");
  cmd->run = [&ctx](cli::Command& self, const cli::Args&) -> Status {
    // When both are given, --store wins over --to.
    std::string store = self.getString("store");
    if (store.empty()) store = self.getString("to");
    return runLink(ctx, self, store, *ctx.out, jsonFlag(self));
  };
  return cmd;
}

}  // namespace tb
