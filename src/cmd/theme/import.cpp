// `theme import`: a Shopify Online Store 2.0 theme's JSON configuration, translated by
// the platform into a builder document and written into a local theme directory for
// review. Nothing is pushed or published, and no Liquid is read.
//
// The document lands in online-store.json in the form every theme command reads, the
// translation under `config` beside a schema version the store accepts, so that the
// `theme push` the closing message suggests can send it. A directory that is not yet a
// checkout also gets an empty templates/ and a version record of the store's document
// as it stood at the import, so that the push's precondition guards against an edit
// made in the dashboard in the meantime.
#include "api/templates.hpp"
#include "api/themeimport.hpp"
#include "base/files.hpp"
#include "base/format.hpp"
#include "cmd/theme/theme.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/paths.hpp"
#include "cmdutil/target.hpp"
#include "themefile/shopify.hpp"
#include "themefile/themefile.hpp"

namespace tb {
namespace {

using api::ThemeTranslation;

Status printImport(Context& ctx, bool asJSON, const ThemeTranslation& t, const std::string& target) {
  std::string human = sprintf("Translated %d sections into %s\n", t.SectionOrder.size(), target);
  for (const std::string& name : t.SectionOrder) human += "  " + termSafe(name) + "\n";
  if (!t.Unmapped.empty()) {
    human += sprintf("\n%d things did not come across:\n", t.Unmapped.size());
    for (const auto& u : t.Unmapped) {
      human += sprintf("  %-26s %s\n      %s\n", termSafe(u.ShopifyType), termSafe(u.Source), termSafe(u.Reason));
    }
  }
  human +=
      "\nNothing is live. Review the file, then `tamborel theme push` and `tamborel theme publish`.\n"
      "Section CONTENT is carried across as the theme had it and is worth reading before you publish.\n";

  json::Value doc = json::Value::object();
  doc.set("published", false);
  json::Value sections = json::Value::array();
  for (const std::string& name : t.SectionOrder) sections.push(name);
  doc.set("sections", std::move(sections));
  json::Value unmapped = json::Value::array();
  for (const auto& u : t.Unmapped) {
    json::Value item = json::Value::object();
    item.set("reason", u.Reason);
    item.set("shopify_type", u.ShopifyType);
    item.set("source", u.Source);
    unmapped.push(std::move(item));
  }
  doc.set("unmapped", std::move(unmapped));
  doc.set("written", target);
  return emit(*ctx.out, asJSON, human, doc);
}

Status runImport(Context& ctx, const cli::Command& cmd, const cli::Args& args) {
  auto client = clientFor(cmd, ctx);
  if (!client) return fail(client.error());
  const std::string src = args.empty() ? std::string() : args[0];
  if (src.empty())
    return fail(errorf("a shopify theme directory is required, for example `tamborel theme import ./my-theme`: %w",
                       ErrUsage));
  auto files = themefile::readShopifyTheme(src, resolvePath(ctx, src));
  if (!files) return fail(files.error());

  const std::string dir = cmd.getString("path");
  const std::string target = joinPath(dir, themefile::kConfigFile);
  const std::string targetPath = resolvePath(ctx, target);
  if (themefile::exists(targetPath) && !cmd.getBool("force"))
    return fail(errorf("%s already holds a theme; move it aside, or pass --force to overwrite it", target));

  auto translation = api::TranslateTheme(*client, ctx.cancel, *files);
  if (!translation) return fail(translation.error());
  auto store = api::GetOnlineStore(*client, ctx.cancel);
  if (!store) return fail(store.error());
  const int64_t schemaVersion = themefile::schemaVersionFor(targetPath, *store);

  // As `theme pull` writes it: {"schema_version": N, "config": <the document>}, two-space indented.
  const json::Value doc = themefile::translatedDocument(*translation);
  json::Value onDisk = json::Value::object();
  onDisk.set("schema_version", json::Value::integer(schemaVersion));
  onDisk.set("config", doc);
  const std::string text = json::writeIndent(onDisk) + "\n";

  if (Status st = mkdirAll(resolvePath(ctx, dir), 0755); !st)
    return fail(errorf("could not create %s: %w", dir, st.error()));
  // A directory that is not a checkout gets what a push needs: templates/ and the
  // version of the store's document that the imported one replaces.
  if (!themefile::readState(dir, ctx.cwd).second) {
    api::OnlineStore replaced = *store;
    replaced.Draft = json::write(doc);
    replaced.SchemaVersion = schemaVersion;
    if (Status st = themefile::Write(dir, {}, replaced, ctx.cwd); !st)
      return fail(errorf("could not write %s: %w", target, st.error()));
  }
  if (Status st = atomicReplace(targetPath, text, ".online-store-"); !st)
    return fail(errorf("could not write %s: %w", target, st.error()));

  if (Status st = printImport(ctx, jsonFlag(cmd), *translation, target); !st) return st;
  if (!translation->SectionOrder.empty()) return {};
  std::string types;
  for (const auto& u : translation->Unmapped) types += (types.empty() ? "" : ", ") + u.ShopifyType;
  return fail(errorf("none of this theme's sections have an equivalent here, so there is nothing to import; the "
                     "translation is built from Dawn and Horizon, and a theme built on neither shares none of their "
                     "section names%s",
                     types.empty() ? std::string() : " (" + types + ")"));
}

}  // namespace

std::unique_ptr<cli::Command> newThemeImportCmd(Context& ctx) {
  auto cmd = std::make_unique<cli::Command>("import <shopify-theme-dir>",
                                            "Translate a Shopify theme into a Tamborel storefront");
  cmd->longHelp =
      "Reads a theme you pulled with `shopify theme pull` and writes the translated builder\n"
      "configuration into your theme directory.\n\n"
      "NOTHING IS PUBLISHED. The result lands on disk for you to read, diff and edit like any\n"
      "other file; `tamborel theme push` and `tamborel theme publish` are still what put it in\n"
      "front of shoppers.\n\n"
      "Only the theme's configuration is read. No Liquid is parsed and none is generated: since\n"
      "Online Store 2.0 the merchant-editable surface is JSON, and a transpiled template would\n"
      "not be editable in the visual builder anyway.";
  cmd->args = cli::MaximumNArgs(1);
  addThemePathFlag(*cmd, "directory to write the translated theme into");
  cmd->flags().addBool("force", 0, false, "overwrite a theme already in the destination");
  cmd->run = [&ctx](cli::Command& self, const cli::Args& args) { return runImport(ctx, self, args); };
  return cmd;
}

}  // namespace tb
