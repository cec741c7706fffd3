// `env pull`: fills .env.local with what the platform can prove about the linked
// store, keeping every line the developer wrote.
#include <algorithm>
#include <ostream>

#include "api/shop.hpp"
#include "base/files.hpp"
#include "base/format.hpp"
#include "cmd/commands.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/paths.hpp"
#include "cmdutil/target.hpp"
#include "config/envfile.hpp"

namespace tb {
namespace {

// Used twice: once as the one entry written with an empty value and a comment, and once in the
// closing check that prints the dashboard hint.
constexpr const char* PublishableKeyVariable = "NEXT_PUBLIC_TAMBOREL_PUBLISHABLE_KEY";
constexpr const char* PublishableKeyComment = "mint one in the dashboard under API keys; it is not on the public API";

}  // namespace

// The client, target and shop are all resolved before the file is read, so if the store cannot be
// reached the function returns with the file untouched.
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
  // Each entry is the variable name, the value to write and a comment to store with it. Only the
  // publishable key has an empty value and a comment.
  const Variable vars[] = {
      {"TAMBOREL_BACKEND_URL", api, ""},
      {"NEXT_PUBLIC_TAMBOREL_BACKEND_URL", api, ""},
      {"NEXT_PUBLIC_STORE_ID", shop->ID, ""},
      {"NEXT_PUBLIC_BASE_URL", "https://" + shop->Domain, ""},
      {"NEXT_PUBLIC_DEFAULT_LOCALE", shop->DefaultLocale, ""},
      {PublishableKeyVariable, "", PublishableKeyComment},
  };

  // path is the resolved location used for reading. output is the name as typed, used in messages
  // and for the write's directory and base names.
  const std::string path = resolvePath(ctx, output);
  auto file = config::readEnvFile(path);
  if (!file) return fail(errorf("could not read %s: %w", output, file.error()));

  // set gathers the names written with a value; kept gathers the names left alone because they
  // already had a value.
  std::vector<std::string> set, kept;
  for (const Variable& v : vars) {
    const std::optional<std::string> existing = file->get(v.name);
    const bool hasValue = existing && !existing->empty();
    // A non-empty existing value is kept when --force is absent, and also when the new value is
    // empty, so --force never blanks a publishable key the developer filled in. A variable that is
    // missing or empty is always written. For example, with NEXT_PUBLIC_STORE_ID=abc and no
    // --force the variable is kept; with --force it is replaced by shop->ID.
    if (hasValue && (v.value.empty() || !force)) {
      kept.push_back(v.name);
      continue;
    }
    // Failing here returns before anything is written, so the file on disk keeps its old content.
    if (Status st = file->set(v.name, v.value, v.comment); !st)
      return fail(errorf("%s was left as it was: %w", output, st.error()));
    // The empty placeholder is written but reported in neither set nor kept.
    if (!v.value.empty()) set.push_back(v.name);
  }

  // A bare file name, whose directory is ".", needs no directory; any other directory is created
  // with mode 0750 before the write.
  if (const std::string dir = dirName(output); !output.empty() && dir != ".") {
    if (auto st = mkdirAll(resolvePath(ctx, dir), 0750); !st) return fail(errorf("could not create %s: %w", dir, st.error()));
  }
  // The file is written only when the document changed, so a run that keeps every value does not
  // rewrite it.
  if (file->changed()) {
    // The file is the tool's to write whole, in the directory the user named; a link
    // there is refused rather than followed out of it.
    const ManagedWrite how = settingsWrite(".tamborel-env-");
    // dirName(path) gives the resolved directory and dirName(output) the directory as typed;
    // baseName(output) names the file inside it.
    if (Status st = writeManaged(dirName(path), dirName(output), baseName(output), file->render(), how); !st)
      return fail(writeError("could not write %s: %w", output, st.error()));
  }

  // Sorting puts both the human and the JSON lists in name order, whatever the order of vars.
  std::sort(set.begin(), set.end());
  std::sort(kept.begin(), kept.end());
  std::string human = tb::sprintf("Wrote %s\n", termSafe(output));
  for (const auto& k : set) human += tb::sprintf("  set   %s\n", k);
  for (const auto& k : kept) human += tb::sprintf("  kept  %s (already set; --force to replace)\n", k);
  // The check reads the file as updated, so a key the developer already filled in suppresses the
  // hint.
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
  // "written" holds the same names as the set list.
  doc.set("written", std::move(setList));
  return emit(w, asJSON, human, doc);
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
