// `webhook scaffold`: writes a small receiver (Node.js or Python) that already verifies
// signatures correctly. Offline: it needs neither a store nor a key.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/files.hpp"
#include "base/format.hpp"
#include "base/hmac.hpp"
#include "cmd/webhook/webhook.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/paths.hpp"
#include "scaffold/scaffold.hpp"

namespace tb {
namespace {

// "a", "a and b", "a, b and c".
std::string joinNames(const std::vector<std::string>& names) {
  // Example with ["a","b","c"]: at i=1, 2 != 3, so ", " is added; at i=2, 3 == 3, so " and " is
  // added. The result is "a, b and c". An empty list gives "".
  std::string out;
  for (size_t i = 0; i < names.size(); i++) {
    if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
    out += names[i];
  }
  return out;
}

// Renders the language's files as name and bytes pairs, where an unknown language becomes a usage
// error. It then makes the directory and refuses on any name clash unless force is set. Each file
// is written, and the report is emitted as text or JSON.
Status runScaffold(Context& ctx, const std::string& language, const std::string& dir, bool force, bool asJSON) {
  auto files = scaffold::Render(language);
  if (!files) return fail(errorf("%w: %w", files.error(), ErrUsage));
  // `where` is the resolved path that every filesystem call uses. `dir`, as the user typed it, is
  // what messages and the JSON show.
  const std::string where = cleanPath(resolvePath(ctx, dir));
  if (auto made = mkdirAll(where, 0750); !made) return fail(errorf("could not create %s: %w", dir, made.error()));

  if (!force) {
    std::vector<std::string> present;
    for (const auto& [name, _] : *files) {
      struct stat st;
      // lstat counts any entry with that name as present, a dangling symlink included. Every clash
      // is collected first, so one error names all of them.
      if (::lstat(joinPath(where, name).c_str(), &st) == 0) present.push_back(name);
    }
    if (!present.empty()) {
      return fail(errorf("%s already exists in %s; move it or pass --force to overwrite", joinNames(present), dir));
    }
  }

  std::string human = sprintf("Wrote a %s receiver:\n", language);
  json::Value written = json::Value::array();
  for (const auto& [name, bytes] : *files) {
    const std::string shown = joinPath(dir, name);
    // Each file is written with mode 0600 through a temporary name ".<base>.tmp-" in the same
    // directory, then synced. A failure in the middle returns with the earlier files already in
    // place.
    const ManagedWrite how{.mode = 0600, .dirMode = 0750, .sync = true, .tempPrefix = "." + baseName(name) + ".tmp-"};
    if (auto ok = writeManaged(where, dir, name, bytes, how); !ok) return fail(writeError("could not write %s: %w", shown, ok.error()));
    human += "  " + shown + "\n";
    written.push(shown);
  }
  // The hint prints kWebhookSecretPrefix followed by "..." so the reader sees where the secret
  // begins.
  human += sprintf(
      "\nNext:\n  1. Create an endpoint in Settings, Webhooks and copy its signing secret\n"
      "  2. TAMBOREL_WEBHOOK_SECRET=%s... run the server\n  3. tamborel webhook test <endpoint-id>\n",
      kWebhookSecretPrefix);
  json::Value doc = json::Value::object();
  doc.set("directory", dir);
  doc.set("files", std::move(written));
  doc.set("language", language);
  return emit(*ctx.out, asJSON, human, doc);
}

}  // namespace

std::unique_ptr<cli::Command> newWebhookScaffoldCmd(Context& ctx) {
  auto cmd = std::make_unique<cli::Command>("scaffold", "Generate a webhook receiver with signature verification");
  cmd->longHelp =
      "Writes a small receiver that already verifies signatures correctly.\n\n"
      "The signing secret is base64 AFTER its prefix, and HMACing the string as handed to you instead of the decoded "
      "bytes is the most common way a receiver fails. It fails for every delivery rather than some, so it reads like "
      "the sender is broken. This generates the version that gets it right.";
  cmd->args = cli::NoArgs();
  // The help text lists the accepted values by calling scaffold::joinLanguages, so it follows
  // whatever Render knows.
  cmd->flags().addString("lang", 0, "node", "language to generate (" + scaffold::joinLanguages() + ")");
  cmd->flags().addString("out", 0, "tamborel-webhook-receiver", "directory to write into");
  cmd->flags().addBool("force", 0, false, "overwrite files that already exist");
  cmd->run = [&ctx](cli::Command& self, const cli::Args&) {
    return runScaffold(ctx, self.getString("lang"), self.getString("out"), self.getBool("force"), jsonFlag(self));
  };
  return cmd;
}

}  // namespace tb
