// `metafields` exchanges typed custom values as JSON Lines, one object per line, so a
// number stays a number. Import sends only the metafields whose value differs,
// compared as canonical JSON; `definitions` lists what each metafield may hold.
#include <algorithm>
#include <unordered_map>

#include "api/products.hpp"
#include "base/format.hpp"
#include "base/jsonl.hpp"
#include "base/unicode_text.hpp"
#include "cmd/commands.hpp"
#include "cmdutil/catalogue_io.hpp"
#include "catalogue/edit.hpp"
#include "catalogue/snapshot.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/target.hpp"

namespace tb {
namespace {

using api::Metafield;

// Resource type, resource id, namespace and key, joined by NUL bytes.
std::string Identity(const Metafield& m) {
  // NUL separators keep fields from running together: ("ab", "c") and ("a", "bc") give different
  // keys, as long as no field holds a NUL byte itself.
  std::string k;
  k.reserve(m.ResourceType.size() + m.ResourceID.size() + m.Namespace.size() + m.Key.size() + 3);
  k.append(m.ResourceType).append(1, '\0').append(m.ResourceID).append(1, '\0').append(m.Namespace);
  k.append(1, '\0').append(m.Key);
  return k;
}

// One line of the file, as written: the members in this order, `value` null when the
// store has none.
Result<std::string> metafieldLine(const Metafield& m) {
  // Built by hand so the members always come in the same order, which keeps diffs of exported
  // files to the lines that changed.
  std::string line = "{\"resource_type\":";
  json::appendString(line, m.ResourceType);
  line += ",\"resource_id\":";
  json::appendString(line, m.ResourceID);
  for (auto [name, v] : {std::pair<const char*, const std::string*>{"namespace", &m.Namespace},
                         {"key", &m.Key},
                         {"definition_id", &m.DefinitionID}}) {
    // Namespace, key and definition_id are left out when empty, while resource_type and
    // resource_id are always written, even when empty.
    if (v->empty()) continue;
    line += ",\"";
    line += name;
    line += "\":";
    json::appendString(line, *v);
  }
  line += ",\"value\":";
  if (m.Value.empty()) {
    line += "null";
  } else {
    // The stored value is JSON text; it is parsed and written back out so that it lands as typed
    // JSON rather than as a quoted string. A value that does not parse fails the whole export.
    auto parsed = json::parse(m.Value, {.keepRaw = true});
    if (!parsed) return fail(parsed.error());
    line += json::write(*parsed);
  }
  line += '}';
  return line;
}

Status runMetafieldsExport(Context& ctx, api::Client& client, const std::string& resourceType,
                           const std::string& output, bool asJSON) {
  auto listed = api::ListMetafields(client, ctx.cancel, resourceType, "");
  if (!listed) return fail(listed.error());
  std::vector<std::pair<std::string, const Metafield*>> sorted;
  sorted.reserve(listed->size());
  // The pointers refer into *listed, which lives until the function returns.
  for (const Metafield& m : *listed) sorted.emplace_back(Identity(m), &m);
  // Sorting by identity gives the same line order on every run; the stable sort keeps the API's
  // order where two identities are equal.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  ExportOutput out;
  if (auto st = out.open(ctx, output); !st) return st;
  std::string buf;
  for (const auto& [identity, m] : sorted) {
    auto line = metafieldLine(*m);
    if (!line) return fail(errorf("could not render %s: %w", termSafe(identity), line.error()));
    buf += *line;
    buf += '\n';
    // The buffer is written out once it reaches 64 KiB (65536 bytes), bounding memory; the
    // remainder is written after the loop, even when empty.
    if (buf.size() >= 64 * 1024) {
      if (auto st = out.write(buf); !st) return fail(errorf("could not write a line: %w", st.error()));
      buf.clear();
    }
  }
  if (auto st = out.write(buf); !st) return fail(errorf("could not write a line: %w", st.error()));
  // When writing to standard output, no summary follows, so the JSONL stream is not mixed with a
  // report.
  if (!out.toFile()) return out.finish();
  if (auto st = out.finish(); !st) return fail(errorf("could not finish %s: %w", output, st.error()));
  json::Value doc = json::Value::object();
  doc.set("output", output);
  doc.set("rows", sorted.size());
  return emit(*ctx.out, asJSON, sprintf("Wrote %s (%d metafields)\n", termSafe(output), sorted.size()), doc);
}

Status runMetafieldsImport(Context& ctx, api::Client& client, const std::string& path, bool dryRun, bool asJSON) {
  auto data = readInput(ctx, path);
  if (!data) return fail(data.error());
  std::vector<MetafieldLine> lines;
  TextArena arena;
  if (auto st = readMetafieldLines(path, *data, lines, arena); !st) return st;
  // Every stored metafield, across all resource types, is loaded page by page before anything is
  // compared.
  MetafieldSnapshot stored;
  if (auto st = api::EachMetafieldPage(client, ctx.cancel, "", "",
                                       [&stored](std::vector<Metafield>& page) {
                                         for (const Metafield& m : page) stored.add(m);
                                       });
      !st)
    return fail(st.error());
  // Must run after every page is added and before any find.
  stored.index();

  json::Value changes = json::Value::array();
  std::string listing;
  std::vector<const MetafieldLine*> queue;
  for (const MetafieldLine& m : lines) {
    // The checks run inside the diff loop, and requests are sent only after it, so one bad line
    // fails the import before any metafield is written.
    if (m.ResourceType.empty() || m.ResourceID.empty())
      return fail(errorf("line %d names no resource: %w", m.N, ErrUsage));
    if (m.DefinitionID.empty())
      return fail(errorf("line %d has no definition_id, and the definition is what decides the value's type; run "
                         "`tamborel metafields definitions`: %w",
                         m.N, ErrUsage));
    const auto found = stored.find(m.ResourceType, m.ResourceID, m.Namespace, m.Key);
    // Values are compared as canonical JSON: `{"a":1}` and `{ "a": 1 }` count as equal, so the
    // line is skipped.
    if (found && jsonl::sameJSON(*found, m.Value)) continue;
    // Empty for a create, where the store has no value yet.
    const std::string_view from = found ? *found : std::string_view();
    const char* verb = found ? "update" : "create";
    json::Value c = json::Value::object();
    c.set("action", verb);
    c.set("from", from);
    c.set("key", m.Key);
    c.set("line", m.N);
    c.set("namespace", m.Namespace);
    c.set("resource_id", m.ResourceID);
    c.set("resource_type", m.ResourceType);
    c.set("to", m.Value);
    changes.push(std::move(c));
    listing += sprintf("  line %-4d %-8s %-12s %-24s %s → %s\n", m.N, verb, termSafe(m.ResourceType),
                       termSafe(truncate(m.ResourceID, 22)), termSafe(truncate(from, 20)),
                       termSafe(truncate(m.Value, 20)));
    // Pointers into `lines`, which outlives the send loop.
    queue.push_back(&m);
  }
  // When nothing differs or --dry-run is set, the report is printed and no request is made.
  if (queue.empty() || dryRun) {
    json::Value doc = json::Value::object();
    doc.set("changes", std::move(changes));
    doc.set("dry_run", dryRun);
    if (queue.empty()) return emit(*ctx.out, asJSON, "Nothing differs from the store.\n", doc);
    return emit(*ctx.out, asJSON,
                listing + sprintf("\n%d metafield(s) would change. Nothing was sent.\n", queue.size()), doc);
  }
  // Sent one at a time in file order; the first failure stops the run with its line number, and
  // upserts already sent stay applied.
  for (const MetafieldLine* fl : queue) {
    if (auto st = api::UpsertMetafield(client, ctx.cancel, fl->metafield()); !st)
      return fail(errorf("line %d: %w", fl->N, st.error()));
  }
  json::Value doc = json::Value::object();
  doc.set("changes", std::move(changes));
  doc.set("dry_run", false);
  return emit(*ctx.out, asJSON, listing + sprintf("\nApplied %d metafield(s).\n", queue.size()), doc);
}

Status runMetafieldDefinitions(Context& ctx, api::Client& client, bool asJSON) {
  auto listed = api::ListMetafieldDefinitions(client, ctx.cancel);
  if (!listed) return fail(listed.error());
  std::vector<api::MetafieldDefinition> defs = std::move(*listed);
  // Sorted by resource type, then namespace, then key; the stable sort keeps the API's order for
  // exact ties.
  std::stable_sort(defs.begin(), defs.end(), [](const api::MetafieldDefinition& a, const api::MetafieldDefinition& b) {
    if (a.ResourceType != b.ResourceType) return a.ResourceType < b.ResourceType;
    if (a.Namespace != b.Namespace) return a.Namespace < b.Namespace;
    return a.Key < b.Key;
  });
  json::Value list = json::Value::array();
  std::string human;
  for (const auto& d : defs) {
    list.push(api::toJSON(d));
    human += sprintf("  %-12s %-16s %-22s %-18s %s\n", termSafe(d.ResourceType), termSafe(d.Namespace),
                     termSafe(d.Key), termSafe(d.Type), termSafe(d.Label));
  }
  json::Value doc = json::Value::object();
  doc.set("definitions", std::move(list));
  // With no definitions the human text is a single notice, while the JSON carries an empty
  // "definitions" array.
  return emit(*ctx.out, asJSON, defs.empty() ? std::string("No metafield definitions.\n") : human, doc);
}

}  // namespace

std::unique_ptr<cli::Command> newMetafieldsCmd(Context& ctx) {
  auto cmd = std::make_unique<cli::Command>("metafields", "Export and import metafields as JSONL");
  cmd->longHelp =
      "One JSON object per line, because a metafield's value is typed by its definition: a number, a boolean, an "
      "object, a list of references.\n\nCSV WOULD CORRUPT THEM. Stringifying 42 sends back \"42\", which nothing "
      "reports until a template renders the quotes. JSONL keeps the type and still gives a diff of one line per "
      "field.";

  auto exp = std::make_unique<cli::Command>("export", "Write the store's metafields as JSONL");
  exp->args = cli::NoArgs();
  exp->flags().addString("output", 'o', "", "file to write (default: stdout)");
  exp->flags().addString("resource-type", 0, "", "only this resource type");
  exp->run = [&ctx](cli::Command& self, const cli::Args&) -> Status {
    auto client = clientFor(self, ctx);
    if (!client) return fail(client.error());
    return runMetafieldsExport(ctx, *client, self.getString("resource-type"), self.getString("output"),
                               jsonFlag(self));
  };

  auto imp = std::make_unique<cli::Command>("import <file>", "Apply a metafield JSONL back to the store");
  imp->longHelp =
      "Sends only the fields whose VALUE differs, compared as canonical JSON so a reformatted file is not mistaken "
      "for an edit.\n\nA line naming no definition is refused rather than guessed at: the definition is what "
      "decides the value's type, and writing one without it would store a shape the storefront cannot read.";
  imp->args = cli::ExactArgs(1);
  imp->flags().addBool("dry-run", 0, false, "report what would change and send nothing");
  imp->run = [&ctx](cli::Command& self, const cli::Args& args) -> Status {
    auto client = clientFor(self, ctx);
    if (!client) return fail(client.error());
    return runMetafieldsImport(ctx, *client, args[0], self.getBool("dry-run"), jsonFlag(self));
  };

  auto defs = std::make_unique<cli::Command>("definitions", "List what each metafield may hold");
  defs->args = cli::NoArgs();
  defs->run = [&ctx](cli::Command& self, const cli::Args&) -> Status {
    auto client = clientFor(self, ctx);
    if (!client) return fail(client.error());
    return runMetafieldDefinitions(ctx, *client, jsonFlag(self));
  };

  cmd->add(std::move(exp));
  cmd->add(std::move(imp));
  cmd->add(std::move(defs));
  return cmd;
}

}  // namespace tb
