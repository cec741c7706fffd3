// status: the platform's health, its deployed build, and whether a newer release of
// this tool exists. No store, no key, no settings but the --api flag.
#include <ostream>

#include "api/decode.hpp"
#include "base/format.hpp"
#include "cmd/commands.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/probe.hpp"
#include "config/defaults.hpp"

namespace tb {
namespace {

// Separate limits for the health check and the version lookup, which are separate requests.
constexpr Duration HealthTimeout = std::chrono::seconds(20);
constexpr Duration DownloadsTimeout = std::chrono::seconds(15);


}  // namespace

// The latest released version: the first 64 bytes of {downloads}/latest/VERSION,
// trimmed. "downloads returned %d" for 400 and above.
Result<std::string> latestCLIVersion(const Context& ctx) {
  auto resp = plainGet(ctx, downloadsBase(ctx) + "/latest/VERSION", DownloadsTimeout);
  if (!resp) return fail(resp.error());
  // Any status below 400 is accepted, and its body is read as the version.
  if (resp->status >= 400) return fail(tb::sprintf("downloads returned %d", resp->status));
  // Cut before trimming, so leading whitespace uses up part of the 64 bytes.
  return std::string(trimASCIISpace(std::string_view(resp->body).substr(0, 64)));
}

// The health request and the version lookup each run whatever the other returns. Only the health
// result decides failure, and an unreachable API counts as unhealthy.
Status runStatus(const Context& ctx, const std::string& apiBase, std::ostream& w, bool asJSON) {
  json::Value doc = json::Value::object();  // keys set in ascending order below
  std::string human;
  bool healthy = false;

  // Without a clock both ends are Time{}, so the latency comes out zero.
  const Time start = ctx.now ? ctx.now() : Time{};
  auto resp = plainGet(ctx, healthURL(apiBase), HealthTimeout);
  std::optional<int64_t> latencyMs;
  std::string revision;
  int statusCode = 0;
  if (!resp) {
    human += tb::sprintf("  api        unreachable  %s\n", termSafe(apiBase));
  } else {
    const Duration latency = (ctx.now ? ctx.now() : Time{}).sub(start);
    statusCode = resp->status;
    std::string healthStatus;
    // A body that is not a JSON object leaves status and revision empty, and an empty status is
    // read as healthy.
    if (auto body = json::parse(resp->body); body && body->isObject()) {
      json::readField(*body, "status", healthStatus);
      json::readField(*body, "revision", revision);
    }
    // A 200 whose body says "status":"degraded" is degraded; a 503 is degraded whatever its body
    // says.
    healthy = statusCode < 400 && (healthStatus.empty() || healthStatus == "ok");
    // JSON truncates to whole milliseconds while the human line rounds: 1.6 ms is 1 in latency_ms
    // and 2 ms on screen.
    latencyMs = std::chrono::duration_cast<std::chrono::milliseconds>(latency).count();
    const auto rounded = std::chrono::round<std::chrono::milliseconds>(latency);
    human += tb::sprintf("  api        %-12s %s (%d, %s)\n", healthy ? "ok" : "degraded", termSafe(apiBase), statusCode,
                     formatDuration(std::chrono::duration_cast<Duration>(rounded)));
    if (!revision.empty()) {
      // Revisions of 10 or more characters are cut to 9, so "abcdef0123" shows as "abcdef012"; 9
      // or fewer show whole.
      human += tb::sprintf("  deployed   %s\n", termSafe(revision.size() >= 10 ? revision.substr(0, 9) : revision));
    }
  }

  // Runs even when the API is unreachable.
  auto latest = latestCLIVersion(ctx);
  std::optional<bool> updateAvailable;
  if (!latest) {
    human += tb::sprintf("  cli        %s (could not check for updates)\n", Version);
  } else if (std::string_view(Version) == "dev") {
    human += tb::sprintf("  cli        dev build (latest released is %s)\n", termSafe(*latest));
  } else if (*latest == Version) {
    human += tb::sprintf("  cli        %s (current)\n", Version);
    updateAvailable = false;
  } else {
    human += tb::sprintf("  cli        %s (%s available)\n", Version, termSafe(*latest));
    updateAvailable = true;
  }

  doc.set("api", apiBase);
  doc.set("cli_version", Version);
  // healthy and status_code exist only when a response arrived; reachable is always present.
  if (resp) doc.set("healthy", healthy);
  if (latencyMs) doc.set("latency_ms", *latencyMs);
  if (latest) doc.set("latest_version", *latest);
  doc.set("reachable", bool(resp));
  if (!revision.empty()) doc.set("revision", revision);
  if (resp) doc.set("status_code", statusCode);
  if (updateAvailable) doc.set("update_available", *updateAvailable);

  if (auto st = emit(w, asJSON, human, doc); !st) return st;
  // Output is written first, then the failure; an unreachable API also lands here, because healthy
  // stays false.
  if (!healthy) return fail(ErrReported);
  return {};
}

std::unique_ptr<cli::Command> newStatusCmd(Context& ctx) {
  auto cmd = std::make_unique<cli::Command>("status", "Show the API's health and whether this CLI is current");
  cmd->longHelp =
      "Reports whether the API is answering, which build is deployed, and whether a newer CLI has been "
      "released.\n\nThis is about the PLATFORM. For a problem with your own setup, `tamborel doctor` checks "
      "your config, key and clock instead.";
  cmd->args = cli::NoArgs();
  cmd->run = [&ctx](cli::Command& self, const cli::Args&) -> Status {
    // "api" is not one of this command's flags; an empty value means DefaultAPIBase.
    std::string api = self.getString("api");
    if (api.empty()) api = DefaultAPIBase;
    return runStatus(ctx, api, *ctx.out, jsonFlag(self));
  };
  return cmd;
}

}  // namespace tb
