// `theme package` packs a local theme into one zip for handing over without a shared
// repository: the templates and the builder document, never the per-checkout state
// file. Offline: no store, no key. The same theme always gives the same bytes.
#include "api/templates.hpp"
#include "base/format.hpp"
#include "cmd/theme/theme.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/paths.hpp"
#include "themefile/package.hpp"
#include "themefile/themefile.hpp"
#include "themefile/zip.hpp"

namespace tb {
namespace {

constexpr const char* kDefaultArchive = "theme.zip";

Status runThemePackage(Context& ctx, const cli::Command& cmd) {
  const std::string dir = cmd.getString("dir");
  auto local = themefile::Read(dir, ctx.cwd);
  if (!local) return fail(local.error());
  std::string output = cmd.getString("output");
  if (output.empty()) output = kDefaultArchive;

  // The whole archive is built before the file is touched: a theme that cannot be
  // packed leaves any earlier archive as it was.
  themefile::ZipWriter zip;
  json::Value files = json::Value::array();
  auto add = [&](const std::string& name, std::string_view data) -> Status {
    if (Status st = zip.add(name, data); !st) return fail(errorf("could not add %s: %w", name, st.error()));
    files.push(name);
    return {};
  };
  for (const api::Template& t : local->templates) {
    const std::string name = std::string(themefile::kTemplatesDir) + "/" + t.Name + std::string(themefile::kTemplateExt);
    if (Status st = add(name, t.DraftMarkup); !st) return st;
  }
  auto record = themefile::builderRecord(local->onlineStore);
  if (!record) return fail(record.error());
  if (Status st = add(std::string(themefile::kConfigFile), *record); !st) return st;
  auto bytes = zip.finish();
  if (!bytes) return fail(errorf("could not finish %s: %w", output, bytes.error()));

  if (Status st = themefile::writeArchive(output, resolvePath(ctx, output), *bytes); !st) return st;

  json::Value doc = json::Value::object();
  doc.set("bytes", bytes->size());
  doc.set("files", std::move(files));
  doc.set("output", output);
  return emit(*ctx.out, jsonFlag(cmd),
              sprintf("Wrote %s (%d file(s), %d bytes)\n", output, zip.entries(), bytes->size()), doc);
}

}  // namespace

std::unique_ptr<cli::Command> newThemePackageCmd(Context& ctx) {
  auto cmd = std::make_unique<cli::Command>("package", "Zip the local theme for handoff");
  cmd->longHelp =
      "Packs the templates and the builder config into a single zip, so a theme can be sent to a client or "
      "attached to a release without a git remote.\n\n"
      "The local state file is deliberately excluded: it records which revision this checkout last saw, which "
      "is true of your machine and false of anyone else's.";
  cmd->args = cli::NoArgs();
  cmd->flags().addString("dir", 0, ".", "theme directory");
  cmd->flags().addString("output", 'o', "", "zip to write (default: theme.zip)");
  cmd->run = [&ctx](cli::Command& self, const cli::Args&) { return runThemePackage(ctx, self); };
  return cmd;
}

}  // namespace tb
