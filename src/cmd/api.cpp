// `api [METHOD] <PATH>`: one request to any endpoint, through the same client as every
// other command (key, idempotency key, retries). The body comes from typed or raw
// key=value fields or from a file; for GET, HEAD and DELETE the fields become the
// query. The answer's body is printed re-indented (or filtered through jq), and its
// status decides the exit code. --paginate follows cursor pages and prints one merged
// document.
#include <istream>
#include <iterator>
#include <optional>
#include <ostream>
#include <set>

#include "api/errors.hpp"
#include "api/raw.hpp"
#include "base/files.hpp"
#include "base/format.hpp"
#include "cmd/commands.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/paths.hpp"
#include "cmdutil/target.hpp"
#include "platform/jq.hpp"
#include "cmdutil/progress.hpp"

namespace tb {

namespace {

// Sends one request to an arbitrary endpoint and prints the answer. newAPICmd reads the positional
// arguments and flags into apiOptions, and runAPI compiles any jq program, settles the method,
// path and optional body, then sends a single request or hands over to paginate. The body comes
// from --field and --raw-field or from --input, never both; for GET, HEAD and DELETE it becomes
// query parameters instead. Output goes to ctx.out, and a status of 400 or more becomes an error
// that carries the response's request id when there is one.
constexpr int MaxPages = 200;

struct apiOptions {
  std::string method;
  std::string path;
  std::vector<std::string> fields;
  std::vector<std::string> rawFields;
  std::string input;
  bool paginate = false;
  bool include = false;
  std::string jq;  // empty: no filter
};

// Splits "key=value" at the first "="; nothing when there is no "=" or no key.
std::optional<std::pair<std::string, std::string>> keyValue(const std::string& entry) {
  // Only the first '=' splits, so "note=a=b" gives key note with value "a=b". "=x" and "x" are
  // rejected, while "x=" gives an empty value.
  const size_t eq = entry.find('=');
  if (eq == std::string::npos || eq == 0) return std::nullopt;
  return std::make_pair(entry.substr(0, eq), entry.substr(eq + 1));
}

// The fields as one compact JSON object with sorted keys; nothing without fields.
Result<std::optional<std::string>> buildBody(const std::vector<std::string>& fields,
                                             const std::vector<std::string>& rawFields) {
  // With no fields the result is an empty optional, so the request carries no body rather than an
  // empty object.
  if (fields.empty() && rawFields.empty()) return std::optional<std::string>();
  json::Value obj = json::Value::object();
  for (const std::string& f : fields) {
    auto kv = keyValue(f);
    if (!kv) return fail(errorf("--field %q is not key=value: %w", f, ErrUsage));
    json::Value v;
    // A --field value that parses as JSON and is accepted by genericValue keeps its JSON type, so
    // 5 and true become a number and a boolean. Anything else, such as abc or an unmatched brace,
    // is sent as a string.
    auto parsed = json::parse(kv->second);
    if (parsed && api::genericValue(*parsed)) v = std::move(*parsed);
    else v = json::Value(kv->second);
    obj.set(kv->first, std::move(v));
  }
  for (const std::string& f : rawFields) {
    auto kv = keyValue(f);
    if (!kv) return fail(errorf("--raw-field %q is not key=value: %w", f, ErrUsage));
    obj.set(kv->first, json::Value(kv->second));
  }
  api::genericValue(obj);
  return std::optional<std::string>(json::write(obj));
}

Result<std::string> readInput(const Context& ctx, const std::string& input) {
  // "-" reads all of standard input to its end. Reaching end of input is normal, and only a bad
  // read is an error.
  if (input == "-") {
    if (ctx.in == nullptr) return fail(errorf("could not read stdin: %w", Error("no standard input")));
    std::string all((std::istreambuf_iterator<char>(*ctx.in)), std::istreambuf_iterator<char>());
    if (ctx.in->bad()) return fail(errorf("could not read stdin: %w", Error("read error")));
    return all;
  }
  auto data = readUserFile(ctx, input);
  if (!data) return fail(errorf("could not read %s: %w", input, data.error()));
  return data;
}

// The members of a JSON object body as query parameters, in their text form.
Result<std::vector<std::pair<std::string, std::string>>> queryFields(std::string_view method,
                                                                     std::string_view body) {
  // The body must be a JSON object whether it came from fields or from --input, and each member
  // becomes one parameter in its text form. For example, "--field limit=5" on a GET becomes a
  // limit parameter.
  auto parsed = json::parse(body);
  if (!parsed || !parsed->isObject() || !api::genericValue(*parsed)) {
    return fail(errorf("could not read the fields for a %s: %w", method, ErrUsage));
  }
  std::vector<std::pair<std::string, std::string>> params;
  for (const auto& [k, v] : parsed->members()) params.emplace_back(k, api::textForm(v));
  return params;
}

void writeHeaders(const Context& ctx, int status, const http::Header& headers) {
  // The head block is built in full and written at once, ending with a blank line that separates
  // it from the body. When the output is not a terminal, names and values are written unchanged.
  std::string head = sprintf("HTTP %d\n", status);
  for (const auto& [name, values] : headers.all()) {
    for (const std::string& v : values) {
      // On a terminal, a header that carries control sequences shows them escaped.
      head += sprintf("%s: %s\n", ctx.stdoutIsTerminal ? termSafe(name) : name,
                      ctx.stdoutIsTerminal ? termSafe(v) : v);
    }
  }
  head += '\n';
  *ctx.out << head;
}

std::optional<Error> statusError(std::string_view method, std::string_view path, int status) {
  // Below 400 is success. 401 and 403, 404, and 409 and 412 wrap the matching error kinds so
  // callers can test for them, and any other 4xx or 5xx status is a plain error naming the status.
  if (status < 400) return std::nullopt;
  switch (status) {
    case 401:
    case 403: return errorf("%s %s: %d, %w", method, path, status, ErrUnauthorized);
    case 404: return errorf("%s %s: %d, %w", method, path, status, ErrNotFound);
    case 409:
    case 412: return errorf("%s %s: %d, %w", method, path, status, ErrConflict);
    default: return Error(sprintf("%s %s: the api returned %d", method, path, status));
  }
}

Error withRequestID(Error err, const http::Header& headers) {
  const std::string id = headers.get("X-Request-Id");
  if (id.empty()) return err;
  // The id comes from the server and goes through termSafe, as header values do on a terminal.
  return errorf("%w (request id %s)", err, termSafe(id));
}

Status statusFailure(std::string_view method, std::string_view path, const api::RawResponse& resp) {
  if (auto err = statusError(method, path, resp.status)) return fail(withRequestID(std::move(*err), resp.headers));
  return {};
}

// Prints a successful body: re-indented, or through the jq program when there is one.
Status printBody(const Context& ctx, std::string_view body, jq::Program* program, const std::string& expr) {
  // Without a program, writeJSON re-indents the body. Under jq, a body made only of spaces, tabs
  // and line breaks, including an empty one, prints nothing instead of being handed to the
  // program.
  if (program == nullptr) return writeJSON(*ctx.out, body);
  bool blank = true;
  for (char c : body) blank = blank && (c == ' ' || c == '\t' || c == '\n' || c == '\r');
  if (blank) return {};
  std::ostream& w = *ctx.out;
  // The program's output is streamed piece by piece, and a failed write is noticed only after the
  // run finishes.
  auto st = program->run(body, [&w](std::string_view piece) { w.write(piece.data(), std::streamsize(piece.size())); });
  if (!st) return fail(sprintf("--jq %q: %s", expr, st.error().message()));
  if (w.fail()) return fail("could not write the output");
  return {};
}

// The member `key` of a page envelope when it is absent or null (nothing), or of the
// wanted type; false when it is of another type.
bool optionalMember(const json::Value& obj, std::string_view key, json::Type type, const json::Value*& out) {
  // Returns true with out set to nullptr for an absent or null member, and true for a member of
  // the requested type. It returns false only for a member of another type, so "page": 3 fails
  // while "page": null passes.
  out = api::fieldOf(obj, key);
  if (out != nullptr && out->isNull()) out = nullptr;
  return out == nullptr || out->type() == type;
}

Status paginate(const Context& ctx, api::Client& client, const std::string& method, const std::string& path,
                const std::optional<std::string>& body, jq::Program* program, const std::string& expr) {
  std::string cursor;
  std::set<std::string> seen;
  int pages = 0;
  json::Value merged = json::Value::array();
  Progress progress(ctx, false, "Fetching pages");
  progress.start();
  for (;;) {
    // The first request uses the path as given, and later ones add after=<cursor> on top of any
    // query already built from the fields.
    const std::string requestPath = cursor.empty() ? path : api::appendQuery(path, {{"after", cursor}});
    auto resp = client.Raw(ctx.cancel, method, requestPath,
                           body ? std::optional<std::string_view>(*body) : std::nullopt);
    if (!resp) return fail(resp.error());
    // An error page is printed re-indented and ends the loop with its status error. The pages
    // merged so far are not printed.
    if (resp->status >= 400) {
      if (auto st = writeJSON(*ctx.out, resp->body); !st) return st;
      return statusFailure(method, requestPath, *resp);
    }
    const Error notPaged(sprintf("%s is not a paginated endpoint; run it without --paginate", path));
    auto env = json::parse(resp->body, json::ParseOptions{.keepRaw = true});
    // A null envelope passes this check but then fails on its missing data member, as a
    // single-object endpoint.
    if (!env || !(env->isObject() || env->isNull())) return fail(notPaged);
    const json::Value *page = nullptr, *next = nullptr, *more = nullptr;
    if (!optionalMember(*env, "page", json::Type::Object, page)) return fail(notPaged);
    if (page != nullptr && (!optionalMember(*page, "next_cursor", json::Type::String, next) ||
                            !optionalMember(*page, "has_more", json::Type::Bool, more))) {
      return fail(notPaged);
    }
    // data must be an array, or null. A missing data member means the endpoint returns a single
    // object.
    const json::Value* data = env->isObject() ? api::fieldOf(*env, "data") : nullptr;
    if (data == nullptr || !(data->isArray() || data->isNull())) {
      return fail(sprintf("%s returns a single object, so there is nothing to paginate", path));
    }
    for (const json::Value& item : data->items()) merged.push(item);
    pages++;
    progress.step(data->items().size());
    const std::string nextCursor = next != nullptr ? next->text() : std::string();
    const bool hasMore = more != nullptr && more->asBool();
    // Paging continues only while has_more is true and next_cursor is non-empty, so an absent or
    // null member of either ends it normally.
    if (!hasMore || nextCursor.empty()) break;
    // A cursor that was already followed would repeat pages without end, so it is reported as an
    // error. Only cursors returned by the API are tracked.
    if (seen.contains(nextCursor)) {
      return fail(sprintf("stopped after %d pages: the api repeated cursor %q, so following it further would not "
                          "terminate",
                          pages, nextCursor));
    }
    seen.insert(nextCursor);
    // The limit is checked after the cursor is recorded. At most MaxPages (200) pages are fetched,
    // and reaching the limit with pages still left is an error rather than a truncated result.
    if (pages >= MaxPages) {
      return fail(sprintf("stopped at the %d page limit; narrow the request with --field filters", MaxPages));
    }
    cursor = nextCursor;
  }
  progress.end();
  json::Value doc = json::Value::object();
  doc.set("data", std::move(merged));
  // The merged document holds only data, with no page member, and under jq this indented text is
  // what the program reads.
  std::string text = json::writeIndent(doc, "", "  ");
  if (program != nullptr) return printBody(ctx, text, program, expr);
  text += '\n';
  *ctx.out << text;
  if (ctx.out->fail()) return fail("could not write the output");
  return {};
}

Status runAPI(Context& ctx, const cli::Command& self, apiOptions opts) {
  auto client = clientFor(self, ctx);
  if (!client) return fail(client.error());

  std::unique_ptr<jq::Program> program;
  // The expression is compiled before any request, so a bad expression costs no network call. A
  // compile error is a usage error, and any other failure is passed on wrapped.
  if (!opts.jq.empty()) {
    auto compiled = jq::compile(opts.jq);
    if (!compiled) {
      if (compiled.error().is(jq::ErrCompile)) {
        return fail(errorf("--jq %q is not a valid jq expression: %s: %w", opts.jq, compiled.error().message(),
                           ErrUsage));
      }
      return fail(errorf("--jq cannot be used here: %w", compiled.error()));
    }
    program = std::move(*compiled);
  }

  // With a single positional argument the method defaults to GET.
  const std::string method = opts.method.empty() ? std::string("GET") : api::methodName(opts.method);
  std::string path = api::rawPath(opts.path);

  auto built = buildBody(opts.fields, opts.rawFields);
  if (!built) return fail(built.error());
  std::optional<std::string> body = std::move(*built);
  if (!opts.input.empty()) {
    if (body) return fail(errorf("--input cannot be combined with --field or --raw-field: %w", ErrUsage));
    auto in = readInput(ctx, opts.input);
    if (!in) return fail(in.error());
    body = std::move(*in);
  }
  // For GET, HEAD and DELETE the body, whether from fields or --input, becomes query parameters
  // and no body is sent, so "api /products --field limit=5" requests /products with a limit
  // parameter.
  if (body && (method == "GET" || method == "HEAD" || method == "DELETE")) {
    auto params = queryFields(method, *body);
    if (!params) return fail(params.error());
    path = api::appendQuery(path, *params);
    body.reset();
  }

  // --paginate takes over both requesting and printing, so --include has no effect on paged
  // requests.
  if (opts.paginate) return paginate(ctx, *client, method, path, body, program.get(), opts.jq);

  auto resp = client->Raw(ctx.cancel, method, path, body ? std::optional<std::string_view>(*body) : std::nullopt);
  if (!resp) return fail(resp.error());
  if (opts.include) writeHeaders(ctx, resp->status, resp->headers);
  // An error document is printed as it is, whatever the filter, so that it is seen.
  Status printed = resp->status < 400 ? printBody(ctx, resp->body, program.get(), opts.jq)
                                      : writeJSON(*ctx.out, resp->body);
  // A status error takes priority over a failed print, and a success whose printing failed returns
  // that print failure.
  if (auto st = statusFailure(method, path, *resp); !st) return st;
  return printed;
}

}  // namespace

std::unique_ptr<cli::Command> newAPICmd(Context& ctx) {
  auto cmd = std::make_unique<cli::Command>("api [METHOD] <PATH>", "Send an authenticated request to any API endpoint");
  cmd->longHelp =
      "A passthrough to /api/v1, for the endpoints this CLI has no dedicated command for.\n\n"
      "It is not a thin wrapper around curl. The request carries your key, the Idempotency-Key every write is "
      "rejected without, and the same retry behaviour as every other command, so a POST works rather than "
      "returning 400 for a header you did not know to send.\n\n"
      "The method may be omitted and defaults to GET. Paths may be written with or without the /api/v1 prefix.";
  cmd->example =
      "  tamborel api /products\n"
      "  tamborel api /products --field limit=5 --paginate\n"
      "  tamborel api POST /discounts --field code=SUMMER --field percentage=10\n"
      "  tamborel api /orders --json | jq '.data[].id'";
  // One positional argument is the path; with two, the method comes first and the path second.
  cmd->args = cli::RangeArgs(1, 2);
  cli::FlagSet& f = cmd->flags();
  f.addStringArray("field", 'f', "key=value, with the value read as JSON (5 is a number, true a boolean)");
  f.addStringArray("raw-field", 'F', "key=value, with the value always a string");
  f.addString("input", 0, "", "read a raw JSON body from a file, or - for stdin");
  f.addBool("paginate", 0, false, "follow next_cursor and merge every page into one document");
  f.addBool("include", 'i', false, "print the status and response headers before the body");
  f.addString("jq", 'q', "", "filter the printed body with a jq expression (strings print without quotes)");
  // The run callback captures ctx by reference, so the Context must outlive the command.
  cmd->run = [&ctx](cli::Command& self, const cli::Args& args) -> Status {
    apiOptions opts;
    if (args.size() == 2) {
      opts.method = args[0];
      opts.path = args[1];
    } else {
      opts.path = args[0];
    }
    opts.fields = self.getStrings("field");
    opts.rawFields = self.getStrings("raw-field");
    opts.input = self.getString("input");
    opts.paginate = self.getBool("paginate");
    opts.include = self.getBool("include");
    opts.jq = self.getString("jq");
    // changed tells an explicit --jq '' apart from the flag being absent, since both leave the
    // string empty.
    if (self.changed("jq") && opts.jq.empty()) {
      return fail(errorf("--jq needs an expression, for example --jq '.data[].id': %w", ErrUsage));
    }
    return runAPI(ctx, self, std::move(opts));
  };
  return cmd;
}

}  // namespace tb
