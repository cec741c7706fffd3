// `types` writes TypeScript or Go type declarations for the platform's API from its
// OpenAPI document, fetched from the API base without a key or read from a file.
// Types only, never a request layer; the output carries no date, so regenerating
// changes it only when the API changed.
#include <ostream>

#include "base/files.hpp"
#include "base/format.hpp"
#include "cmd/commands.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/paths.hpp"
#include "config/defaults.hpp"
#include "gen/gen.hpp"
#include "http/transport.hpp"
#include "openapi/openapi.hpp"

namespace tb {
namespace {

// Generates TypeScript or Go type text from an OpenAPI document, then writes it to standard output
// or to a file. loadSpec picks the source: the --spec file if one is given, otherwise one
// unauthenticated GET of <api base>/openapi.yaml. runTypes parses that text, matches --lang
// without regard to case and hands the parsed document to the chosen generator. When output goes
// to a file it also emits a short report, but standard output gets only the generated text. The
// fetch is limited to one minute, including reading the body.
constexpr auto kFetchTimeout = std::chrono::seconds(60);

// The raw document text plus where it came from; source is the --spec value as the user typed it,
// or the full URL that was fetched.
struct Spec {
  std::string text;
  std::string source;  // the path or the URL
};

// The document from --spec, or from <api base>/openapi.yaml with one plain GET.
Result<Spec> loadSpec(Context& ctx, const cli::Command& cmd) {
  const std::string file = cmd.getString("spec");
  if (!file.empty()) {
    auto text = readFile(resolvePath(ctx, file));
    if (!text) return fail(errorf("cannot read %s: %w", file, text.error()));
    return Spec{std::move(*text), file};
  }
  std::string base = cmd.getString("api");
  if (base.empty()) base = DefaultAPIBase;
  // Only one trailing slash is removed, so a base "X/" becomes "X/openapi.yaml" rather than
  // "X//openapi.yaml".
  if (base.ends_with('/')) base.pop_back();
  const std::string url = base + "/openapi.yaml";
  http::Request req;
  req.method = "GET";
  req.url = url;
  req.timeout = kFetchTimeout;
  auto resp = ctx.http().roundTrip(req, ctx.cancel);
  if (!resp) return fail(errorf("could not fetch %s: %w", url, resp.error()));
  // Any status below 400 counts as success, so the body of a 3xx reply that the transport passed
  // through would reach the parser.
  if (resp->status >= 400) return fail(errorf("%s returned %d", url, resp->status));
  return Spec{std::move(resp->body), url};
}

// Lowercases ASCII letters only, so the result never depends on the process locale; every other
// byte passes through unchanged.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

Status runTypes(Context& ctx, const cli::Command& cmd) {
  auto spec = loadSpec(ctx, cmd);
  if (!spec) return fail(spec.error());
  auto doc = openapi::Parse(spec->text);
  if (!doc) return fail(errorf("%s: %w", spec->source, doc.error()));

  const std::string lang = cmd.getString("lang");
  // The match ignores case, so "TS" and "GoLang" are accepted, but the report records lang exactly
  // as typed.
  const std::string chosen = lower(lang);
  Result<std::string> text = fail(std::string());
  // The text is built in the document's memory, which is no longer needed.
  if (chosen == "ts" || chosen == "typescript") {
    // spec->text is moved from here on and must not be read again; spec->source is a separate
    // string and stays valid for the report.
    text = gen::TypeScriptIn(std::move(spec->text), *doc, cmd.getString("package"), cmd.getString("prefix"));
  } else if (chosen == "go" || chosen == "golang") {
    text = gen::GoIn(std::move(spec->text), *doc, cmd.getString("package"), cmd.getString("prefix"));
  } else {
    // Wrapping ErrUsage lets the caller treat a bad --lang value as a usage error rather than a
    // runtime failure.
    return fail(errorf("unknown language %q; use ts or go: %w", lang, ErrUsage));
  }
  if (!text) return fail(text.error());

  const std::string output = cmd.getString("output");
  if (output.empty()) {
    // Standard output carries only the generated code, with no report line, so it can be
    // redirected straight into a source file; the stream state is checked after the flush to catch
    // a write that failed.
    ctx.out->write(text->data(), static_cast<std::streamsize>(text->size()));
    ctx.out->flush();
    if (!*ctx.out) return fail(Error("could not write the generated types to standard output"));
    return {};
  }
  const std::string dir = dirName(output);
  // For a bare file name such as "types.go", dirName gives "." or empty and no directory is
  // created; otherwise missing parents are created with mode 0750.
  if (!dir.empty() && dir != ".") {
    if (Status st = mkdirAll(resolvePath(ctx, dir), 0750); !st) return fail(errorf("could not create %s: %w", dir, st.error()));
  }
  if (Status st = writeOutput(resolvePath(ctx, output), output, *text, 0600, ctx.cancel); !st)
    return fail(writeError("could not write %s: %w", output, st.error()));

  // Counted from the parsed document rather than from the generated text.
  const size_t operations = doc->Operations().size();
  json::Value report = json::Value::object();
  report.set("bytes", text->size());
  report.set("language", lang);
  report.set("operations", operations);
  report.set("output", output);
  report.set("source", spec->source);
  return emit(*ctx.out, jsonFlag(cmd),
              sprintf("Wrote %s (%d operations, %s)\n", termSafe(output), operations, termSafe(spec->source)), report);
}

}  // namespace

std::unique_ptr<cli::Command> newTypesCmd(Context& ctx) {
  auto cmd = std::make_unique<cli::Command>("types", "Generate typed API definitions from the OpenAPI spec");
  cmd->longHelp =
      "Writes type declarations for the whole API into your project, so a request body or a response is checked "
      "by your compiler rather than at runtime.\n\n"
      "TYPES ONLY, deliberately. A generated request layer has to decide auth, retries, pagination and error "
      "handling, and shipping a second opinion on those is how two clients in one codebase start disagreeing.\n\n"
      "The output is byte-identical between runs and carries no timestamp, so regenerating produces a diff only "
      "when the API actually changed.";
  cmd->example =
      "  tamborel types --lang ts -o src/tamborel.d.ts\n"
      "  tamborel types --lang go --package tamborel -o internal/tamborel/types.go\n"
      "  tamborel types --lang ts --prefix /api/v1/products";
  cmd->args = cli::NoArgs();
  cmd->flags().addString("lang", 0, "ts", "output language: ts or go");
  cmd->flags().addString("output", 'o', "", "file to write (default: stdout)");
  cmd->flags().addString("package", 0, "tamborel", "package name, for --lang go");
  cmd->flags().addString("prefix", 0, "", "only operations whose path starts with this");
  cmd->flags().addString("spec", 0, "", "read a local spec file instead of fetching the published one");
  // The lambda captures ctx by reference, so the Context must outlive the command tree.
  cmd->run = [&ctx](cli::Command& self, const cli::Args&) { return runTypes(ctx, self); };
  return cmd;
}

}  // namespace tb
