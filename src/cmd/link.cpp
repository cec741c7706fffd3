// link: point the working directory at a store, after checking that the store answers
// with its key. env pull: fill .env.local with what the platform can prove, keeping
// every line the developer wrote.
#include <sys/stat.h>

#include <algorithm>
#include <ostream>

#include "api/errors.hpp"
#include "api/shop.hpp"
#include "base/files.hpp"
#include "base/format.hpp"
#include "cmd/commands.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/target.hpp"
#include "config/config.hpp"
#include "config/defaults.hpp"
#include "config/envfile.hpp"
#include "platform/keychain.hpp"

namespace tb {
namespace {

constexpr const char* TokenVariable = "TAMBOREL_TOKEN";
constexpr const char* PublishableKeyVariable = "NEXT_PUBLIC_TAMBOREL_PUBLISHABLE_KEY";
constexpr const char* PublishableKeyComment = "mint one in the dashboard under API keys; it is not on the public API";


std::string absolute(const Context& ctx, const std::string& path) {
  return !path.empty() && path.front() == '/' ? path : joinPath(ctx.cwd, path);
}

}  // namespace

Status runLink(const Context& ctx, const cli::Command& cmd, std::string store, std::ostream& w, bool asJSON) {
  if (store.size() >= 8 && store.starts_with("https://")) store.erase(0, 8);
  store = std::string(trimASCIISpace(store));
  if (store.empty()) return fail(errorf("name the store to link to: --store %s: %w", ExampleStore, ErrUsage));
  std::string api = cmd.getString("api");
  if (api.empty()) api = DefaultAPIBase;

  std::string key = ctx.env(TokenVariable);
  if (key.empty()) {
    auto stored = ctx.keychain ? ctx.keychain().Get(store) : Result<std::string>(fail("no keychain"));
    if (!stored) {
      return fail(errorf("no api key stored for %s; run `tamborel login --store %s` first: %w", store, store,
                         ErrUnauthorized));
    }
    key = std::move(*stored);
  }
  if (!ctx.http) return fail("this context has no HTTP transport");
  api::Client client(api, key, ctx.http());
  if (ctx.random) client.random = ctx.random;
  auto shop = api::GetShop(client, ctx.cancel);
  if (!shop) return fail(errorf("could not reach %s: %w", store, shop.error()));

  auto project = config::LoadFile(config::ProjectFile, ctx.cwd);
  if (!project) return fail(project.error());
  project->Store = store;
  if (auto st = config::SaveFile(config::ProjectFile, *project, ctx.cwd); !st) return st;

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

Status runEnvPull(const Context& ctx, const cli::Command& cmd, const std::string& output, bool force, std::ostream& w,
                  bool asJSON) {
  auto client = clientFor(cmd, ctx);
  if (!client) return fail(client.error());
  auto target = resolveTarget(cmd, ctx);
  if (!target) return fail(target.error());
  auto shop = api::GetShop(*client, ctx.cancel);
  if (!shop) return fail(shop.error());

  std::string api = target->APIBase;
  if (!api.empty() && api.back() == '/') api.pop_back();
  struct Variable {
    const char* name;
    std::string value;
    const char* comment;
  };
  const Variable vars[] = {
      {"TAMBOREL_BACKEND_URL", api, ""},
      {"NEXT_PUBLIC_TAMBOREL_BACKEND_URL", api, ""},
      {"NEXT_PUBLIC_STORE_ID", shop->ID, ""},
      {"NEXT_PUBLIC_BASE_URL", "https://" + shop->Domain, ""},
      {"NEXT_PUBLIC_DEFAULT_LOCALE", shop->DefaultLocale, ""},
      {PublishableKeyVariable, "", PublishableKeyComment},
  };

  const std::string path = absolute(ctx, output);
  auto file = config::readEnvFile(path);
  if (!file) return fail(errorf("could not read %s: %w", output, file.error()));

  std::vector<std::string> set, kept;
  for (const Variable& v : vars) {
    const std::optional<std::string> existing = file->get(v.name);
    const bool hasValue = existing && !existing->empty();
    if (hasValue && (v.value.empty() || !force)) {
      kept.push_back(v.name);
      continue;
    }
    if (Status st = file->set(v.name, v.value, v.comment); !st)
      return fail(errorf("%s was left as it was: %w", output, st.error()));
    if (!v.value.empty()) set.push_back(v.name);
  }

  if (const std::string dir = dirName(output); !output.empty() && dir != ".") {
    if (auto st = mkdirAll(absolute(ctx, dir), 0750); !st) return fail(errorf("could not create %s: %w", dir, st.error()));
  }
  if (file->changed()) {
    const std::string text = file->render();
    struct stat info {};
    Status st;
    if (::lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
      // A link or a device: written through, not replaced.
      auto written = writeIfChanged(path, text, 0600);
      if (!written) st = fail(written.error());
    } else {
      st = atomicReplace(path, text, ".tamborel-env-");
    }
    if (!st) return fail(errorf("could not write %s: %w", output, st.error()));
  }

  std::sort(set.begin(), set.end());
  std::sort(kept.begin(), kept.end());
  std::string human = tb::sprintf("Wrote %s\n", termSafe(output));
  for (const auto& k : set) human += tb::sprintf("  set   %s\n", k);
  for (const auto& k : kept) human += tb::sprintf("  kept  %s (already set; --force to replace)\n", k);
  if (auto pk = file->get(PublishableKeyVariable); !pk || pk->empty()) {
    human += tb::sprintf("\n%s is empty. Mint one in the dashboard:\n  tamborel open apikeys\n", PublishableKeyVariable);
  }
  json::Value doc = json::Value::object();
  json::Value keptList = json::Value::array();
  for (const auto& k : kept) keptList.push(k);
  json::Value setList = json::Value::array();
  for (const auto& k : set) setList.push(k);
  doc.set("kept", std::move(keptList));
  doc.set("path", output);
  doc.set("store_id", shop->ID);
  doc.set("written", std::move(setList));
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
    std::string store = self.getString("store");
    if (store.empty()) store = self.getString("to");
    return runLink(ctx, self, store, *ctx.out, jsonFlag(self));
  };
  return cmd;
}

std::unique_ptr<cli::Command> newEnvCmd(Context& ctx) {
  auto env = std::make_unique<cli::Command>("env", "Write the environment a local storefront needs");
  auto pull = std::make_unique<cli::Command>("pull", "Write .env.local from the linked store");
  pull->longHelp =
      "Fills in the values this CLI can prove: the store id, the API base, the storefront URL and the default "
      "locale.\n\nIT CANNOT SUPPLY A PUBLISHABLE KEY. Keys are minted from the dashboard and are not on the "
      "public API, so the file records the variable with a pointer rather than leaving a name a reader has to "
      "discover from a stack trace.\n\nExisting values are kept unless you pass --force: a local override is "
      "usually deliberate, and overwriting one silently is how an afternoon disappears.";
  pull->args = cli::NoArgs();
  pull->flags().addString("output", 'o', ".env.local", "file to write");
  pull->flags().addBool("force", 0, false, "replace values that are already set");
  pull->run = [&ctx](cli::Command& self, const cli::Args&) -> Status {
    return runEnvPull(ctx, self, self.getString("output"), self.getBool("force"), *ctx.out, jsonFlag(self));
  };
  env->add(std::move(pull));
  return env;
}

}  // namespace tb
