// `webhook test`: sends the platform's sample event to an endpoint and fails unless the
// receiver accepts it.
#include <string>

#include "base/format.hpp"
#include "cmd/webhook/webhook.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/target.hpp"

namespace tb {
namespace {

Status runWebhookTest(Context& ctx, const cli::Command& cmd, const cli::Args& args) {
  auto client = clientFor(cmd, ctx);
  if (!client) return fail(client.error());
  if (args.empty() || args[0].empty()) {
    return fail(errorf("an endpoint id is required; list them with `tamborel webhook endpoints`: %w", ErrUsage));
  }
  const std::string& id = args[0];
  // Only the API call failing ends the command here. A receiver that rejects the test still yields
  // a result to report.
  auto res = api::TestWebhookEndpoint(*client, ctx.cancel, id);
  if (!res) return fail(errorf("could not send a test to %s: %w", id, res.error()));

  // Example: StatusCode 500 with Error "timeout" gives "HTTP 500 (timeout)". No status code with
  // no error gives "no response". An empty Error adds nothing.
  std::string outcome = res->StatusCode ? sprintf("HTTP %d", *res->StatusCode) : std::string("no response");
  if (res->Error && !res->Error->empty()) outcome += " (" + *res->Error + ")";
  // A missing Error or StatusCode becomes JSON null, so the document always has all three keys.
  json::Value doc = json::Value::object();
  doc.set("delivered", res->Delivered);
  doc.set("error", optionalText(res->Error));
  doc.set("status_code", optionalInt(res->StatusCode));
  const bool asJSON = jsonFlag(cmd);
  // The only success path is a delivered test, where the report's own Status is returned.
  if (res->Delivered) return emit(*ctx.out, asJSON, sprintf("Delivered: %s\n", termSafe(outcome)), doc);
  // An undelivered test is reported first, then failed. This way the reason is printed or emitted
  // as JSON and the exit is still non-zero. If printing fails, that failure is returned instead.
  auto printed = emit(*ctx.out, asJSON, sprintf("Your endpoint did not accept the test: %s\n", termSafe(outcome)), doc);
  if (!printed) return printed;
  // The error text uses `outcome` as it is, without termSafe.
  return fail(errorf("endpoint %s did not accept the test delivery (%s)", id, outcome));
}

}  // namespace

std::unique_ptr<cli::Command> newWebhookTestCmd(Context& ctx) {
  auto test = std::make_unique<cli::Command>("test <endpoint-id>", "Send a signed test event to an endpoint");
  test->longHelp =
      "Sends a sample event so a receiver can be built and verified before a real order exists.\n\n"
      "EXITS NON-ZERO IF THE RECEIVER DOES NOT ACCEPT IT. The API call succeeding is not the question being asked; "
      "whether your endpoint works is.";
  test->args = cli::MaximumNArgs(1);
  test->run = [&ctx](cli::Command& self, const cli::Args& args) { return runWebhookTest(ctx, self, args); };
  return test;
}

}  // namespace tb
