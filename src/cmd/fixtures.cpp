// `fixtures <file>`: seeds a store by running the requests of a fixtures file in order,
// each able to use what an earlier one returned. It stops at the first failure and
// prints its report only when every fixture has succeeded.
#include <ostream>

#include "api/raw.hpp"
#include "base/format.hpp"
#include "cmd/commands.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/paths.hpp"
#include "cmdutil/target.hpp"
#include "fixtures/fixtures.hpp"

namespace tb {
namespace {

using fixtures::fixtureRequest;

// Each fixture is resolved against earlier results and the environment, then sent unless this is a
// dry run. The function returns at the first failure, so requests already sent stay sent and no
// report is printed.
Status runFixtures(Context& ctx, api::Client& client, const std::string& file, bool dryRun, bool asJSON) {
  auto text = readUserFile(ctx, file);
  if (!text) return fail(errorf("cannot read %s: %w", file, text.error()));
  auto parsed = fixtures::parseFixtureFile(*text);
  if (!parsed) return fail(errorf("%s is not valid json: %w", file, parsed.error()));
  // An empty fixtures list is a usage error rather than a silent no-op.
  if (parsed->fixtures.empty()) return fail(errorf("%s defines no fixtures: %w", file, ErrUsage));

  fixtures::Results results;
  // refs is built from results and the environment lookup; results gains each response's data as
  // the loop runs.
  const fixtures::Refs refs{results, ctx.getenv};
  std::string human;
  json::Value report = json::Value::array();
  size_t position = 0;
  for (const fixtureRequest& f : parsed->fixtures) {
    // position counts from 1. It is used in the no-path error and passed to nameOr.
    position++;
    const std::string name = fixtures::nameOr(f, position);
    if (f.path.empty()) return fail(errorf("fixture %d has no path: %w", position, ErrUsage));
    // A fixture that names no method is sent as POST.
    const std::string method = f.method.empty() ? std::string("POST") : api::methodName(f.method);
    auto params = fixtures::resolveRefs(f.params, refs);
    if (!params) return fail(errorf("fixture %q: %w", name, params.error()));
    auto resolvedPath = fixtures::resolveString(f.path, refs);
    if (!resolvedPath) return fail(errorf("fixture %q path: %w", name, resolvedPath.error()));
    const std::string path = api::rawPath(*resolvedPath);
    // The body is serialised even for a dry run, so that output shows the resolved parameters.
    const std::string body = json::write(*params);

    json::Value entry = json::Value::object();
    entry.set("method", method);
    entry.set("name", name);
    entry.set("path", path);
    // A dry run sends nothing and stores nothing in results, and its report entries carry no
    // status.
    if (dryRun) {
      human += sprintf("would %s %s %s\n", method, termSafe(path), termSafe(body));
      report.push(std::move(entry));
      continue;
    }

    // A body is sent only when the resolved params have members; an empty object sends no body.
    const bool hasBody = !params->members().empty();
    auto resp = client.Raw(ctx.cancel, method, path, hasBody ? std::optional<std::string_view>(body) : std::nullopt);
    if (!resp) return fail(errorf("fixture %q: %w", name, resp.error()));
    // A response of 400 or above is a failure even though the transport succeeded. Its body is
    // shown over several lines, and ErrMultiLine makes finish print it with termSafeBody.
    if (resp->status >= 400) {
      return fail(Error(sprintf("fixture %q failed with %d:\n%s", name, resp->status, termSafeBody(resp->body)),
                        {ErrMultiLine}));
    }
    // A body that is not JSON, is not an object, or has a missing or null data field stores
    // nothing; the fixture still counts as run.
    if (auto doc = json::parse(resp->body); doc && doc->isObject()) {
      if (const json::Value* data = api::fieldOf(*doc, "data"); data != nullptr && !data->isNull()) {
        json::Value stored = *data;
        // Data is stored under the fixture's name only when genericValue accepts it, and a later
        // fixture with the same name replaces it.
        if (api::genericValue(stored)) results[name] = std::move(stored);
      }
    }
    human += sprintf("ran %-24s %s %s\n", termSafe(name), method, termSafe(path));
    entry.set("status", resp->status);
    report.push(std::move(entry));
  }

  json::Value doc = json::Value::object();
  doc.set("dry_run", dryRun);
  doc.set("fixtures", std::move(report));
  return emit(*ctx.out, asJSON, human, doc);
}

}  // namespace

std::unique_ptr<cli::Command> newFixturesCmd(Context& ctx) {
  auto cmd = std::make_unique<cli::Command>("fixtures <file>", "Run a series of API calls from a JSON file");
  cmd->longHelp =
      "Seeds a store by running requests in order, with each one able to reference what an earlier one "
      "returned.\n\n"
      "Use ${name:path.to.field} to read a previous response, and ${.env:VAR|default} to read the environment. "
      "Requests run top to bottom and stop at the first failure, because a later request usually depends on an "
      "earlier one having worked.";
  cmd->example = "  tamborel fixtures ./seed.json\n  tamborel fixtures ./seed.json --dry-run";
  cmd->args = cli::ExactArgs(1);
  cmd->flags().addBool("dry-run", 0, false, "print the resolved requests and send nothing");
  cmd->run = [&ctx](cli::Command& self, const cli::Args& args) -> Status {
    auto client = clientFor(self, ctx);
    if (!client) return fail(client.error());
    return runFixtures(ctx, *client, args[0], self.getBool("dry-run"), jsonFlag(self));
  };
  return cmd;
}

}  // namespace tb
