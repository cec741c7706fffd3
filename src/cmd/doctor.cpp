// doctor: a table of checks run in order; each adds at most one row and may leave
// facts for the checks after it. A check that lacks what an earlier one should
// have found skips itself; no failure stops the run.
#include "cmd/doctor.hpp"

#include <ostream>

#include "api/client.hpp"
#include "base/format.hpp"
#include "cmd/commands.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/probe.hpp"
#include "config/config.hpp"
#include "config/defaults.hpp"
#include "platform/keychain.hpp"

namespace tb {
namespace {

// The health request waits up to 20 seconds, the keyed probe up to 30, and a clock more than 120
// seconds off in either direction fails.
constexpr Duration HealthTimeout = std::chrono::seconds(20);
constexpr Duration ProbeTimeout = std::chrono::seconds(30);
constexpr Duration MaxSkew = std::chrono::seconds(120);
constexpr const char* TokenVariable = "TAMBOREL_TOKEN";

// State for one doctor run. It holds references to the context and command, so it must not outlive
// runDoctor. The checks share it through `facts` and append their rows to `checks`.
struct DoctorRun {
  const Context& ctx;
  const cli::Command& cmd;
  doctorFacts facts;
  std::vector<check> checks;

  // The fix defaults to empty, and reportDoctor prints the arrow line and the JSON "fix" key only
  // when one is set.
  void add(std::string name, checkState state, std::string detail, std::string fix = {}) {
    checks.push_back({std::move(name), std::move(state), std::move(detail), std::move(fix)});
  }
};

// Only a flag the user actually set counts. A default value gives an empty string, so it cannot
// hide the environment or the config files.
std::string flagValue(const cli::Command& cmd, std::string_view name) {
  return cmd.changed(name) ? cmd.getString(name) : std::string();
}

// The project file, and the store and API base over flags, environment, project file
// and global config (no profiles).
void checkConfig(DoctorRun& r) {
  // A broken project file adds a fail row but does not stop the run; an empty layer takes its
  // place below.
  auto project = config::LoadFile(config::ProjectFile, r.ctx.cwd);
  config::GlobalFile global;
  // The global file is read only when a user config directory is known, and its config is used
  // only when its status is good.
  if (r.ctx.userConfigDir) global = config::LoadGlobal(r.ctx.userConfigDir);
  if (!project) {
    r.add("config file", "fail", project.error().message(), "fix the json in .tamborel.json, or delete it");
  } else {
    r.add("config file", "pass", tb::sprintf("project %s, global %s", config::ProjectFile, global.path));
  }
  config::Config flags;
  flags.Store = flagValue(r.cmd, "store");
  flags.APIBase = flagValue(r.cmd, "api");
  config::Config env = config::FromEnv([&r](std::string_view n) -> std::optional<std::string> {
    return r.ctx.getenv ? r.ctx.getenv(n) : std::nullopt;
  });
  config::Config none;
  const config::Config& globalConfig = global.status ? global.config : none;
  config::Config merged =
      config::Explain(flags, env, none, project ? *project : none, globalConfig).merged;
  r.facts.store = merged.Store;
  // An empty API base falls back to DefaultAPIBase, so connectivity always has a host to try.
  r.facts.api = merged.APIBase.empty() ? std::string(DefaultAPIBase) : merged.APIBase;
  // The target is built from the same layers as `merged`; it later decides where the key may go
  // and which client sends it.
  r.facts.target = explainTarget(flags, env, none, "", false, project ? *project : none, globalConfig);
}

void checkStore(DoctorRun& r) {
  if (!r.facts.store.empty()) {
    r.add("store", "pass", r.facts.store);
    return;
  }
  r.add("store", "fail", "no store resolved from any layer",
        "pass --store, set TAMBOREL_STORE, or run `tamborel config --set store=...`");
}

void checkCredential(DoctorRun& r) {
  // An environment token wins over the keychain and is taken even when no store resolved.
  if (std::string token = r.ctx.env(TokenVariable); !token.empty()) {
    r.facts.key = std::move(token);
    r.facts.keyFromEnvironment = true;
    r.add("credential", "pass", "found in the TAMBOREL_TOKEN environment variable");
    return;
  }
  const std::string& store = r.facts.store;
  if (store.empty()) {
    r.add("credential", "skip", "no store to look one up for");
    return;
  }
  // A missing keychain becomes a failed lookup, and an empty stored key counts as absent. Both end
  // in the same fail row.
  Result<std::string> key = r.ctx.keychain ? r.ctx.keychain().Get(store) : Result<std::string>(fail("no keychain"));
  if (key && !key->empty()) {
    r.facts.key = std::move(*key);
    r.add("credential", "pass", "found in your keychain");
    return;
  }
  r.add("credential", "fail", "no key found for " + store,
        "run `tamborel login --store " + store + "`, or set " + TokenVariable);
}

void checkKeyKind(DoctorRun& r) {
  const std::string& key = r.facts.key;
  // This check adds a row only for a publishable key; any other key leaves no line.
  if (key.size() >= 3 && key.starts_with(PublishableKeyPrefix)) {
    r.add("key kind", "fail", "this is a publishable key",
          "publishable keys cannot reach the admin API; create a secret key in the dashboard");
  }
}

// A key is sent only where its owner sends it: never over plain http to another
// machine, and a keychain key not to an API base that only the project file names.
void checkKeyDestination(DoctorRun& r) {
  if (r.facts.key.empty()) return;
  auto refusal = keyDestinationRefusal(r.facts.target,
                                       r.facts.keyFromEnvironment ? KeySource::Environment : KeySource::Keychain);
  if (!refusal) return;
  // Marking the refusal makes checkAPIKey skip instead of sending the key.
  r.facts.keyRefused = true;
  r.add("api base", "fail", refusal->detail, refusal->fix);
}

void checkConnectivity(DoctorRun& r) {
  // Runs whatever failed earlier, because it needs only the API base, which always has a value.
  if (auto st = ping(r.ctx, r.facts.api); !st) {
    r.add("connectivity", "fail", st.error().message(),
          "check the network, a proxy, or --api if you are pointing somewhere custom");
    return;
  }
  r.facts.reachable = true;
  r.add("connectivity", "pass", r.facts.api + " answered");
}

void checkAPIKey(DoctorRun& r) {
  // One skip row covers any missing prerequisite.
  if (r.facts.key.empty() || r.facts.store.empty() || !r.facts.reachable) {
    r.add("api key", "skip", "needs a store, a key and a reachable api");
    return;
  }
  if (r.facts.keyRefused) {
    r.add("api key", "skip", "the key is not sent to this api base");
    return;
  }
  auto client = keyedClient(r.ctx, r.facts.target,
                            r.facts.keyFromEnvironment ? KeySource::Environment : KeySource::Keychain,
                            [&]() -> Result<std::string> { return r.facts.key; });
  if (!client) {
    r.add("api key", "fail", client.error().message(), "the request never completed");
    return;
  }
  client->timeout = ProbeTimeout;
  // A one-item events read is the probe. The status sorts the outcome: 401 fails, 403 passes
  // because the key was accepted, any other 400 or above warns with the first line of the body,
  // and anything lower passes.
  auto resp = client->Raw(r.ctx.cancel, "GET", "/api/v1/events?limit=1");
  if (!resp) {
    r.add("api key", "fail", resp.error().message(), "the request never completed");
  } else if (resp->status == 401) {
    r.add("api key", "fail", "the api rejected the key (401)",
          "the key may be revoked or belong to another store; run `tamborel login --store " + r.facts.store +
              "` again");
  } else if (resp->status == 403) {
    r.add("api key", "pass", "accepted (403 on the probe, which only means it lacks read_events)");
  } else if (resp->status >= 400) {
    r.add("api key", "warn", tb::sprintf("unexpected %d: %s", resp->status, firstLine(resp->body)));
  } else {
    r.add("api key", "pass", "accepted, and holds read_events");
  }
}

void checkClock(DoctorRun& r) {
  if (!r.facts.reachable) return;
  auto skew = clockSkew(r.ctx, r.facts.api);
  if (!skew) return;  // no usable Date header: nothing to say
  // The magnitude is compared but the sign is kept for the text: a skew of -150s exceeds 120s and
  // prints as "-2m30s".
  const Duration abs = *skew < Duration::zero() ? -*skew : *skew;
  if (abs > MaxSkew) {
    r.add("clock", "fail", "this machine is " + skewText(*skew) + " from the server",
          "webhook signature verification fails outside a few minutes; sync your clock");
  } else {
    r.add("clock", "pass", "within " + skewText(*skew) + " of the server");
  }
}

// The checks in the order things fail. A new check goes where its failure belongs.
using CheckFn = void (*)(DoctorRun&);
constexpr CheckFn kChecks[] = {
    checkConfig,         checkStore,        checkCredential, checkKeyKind,
    checkKeyDestination, checkConnectivity, checkAPIKey, checkClock,
};

// Maps states to printed labels; "warn" and any other state print as they are.
std::string label(const checkState& s) {
  if (s == "pass") return "ok";
  if (s == "fail") return "FAIL";
  if (s == "skip") return "--";
  return s;
}

}  // namespace

Status ping(const Context& ctx, const std::string& base) {
  auto resp = plainGet(ctx, healthURL(base), HealthTimeout);
  // Any answer below 500, including a 404, counts as reaching the base.
  if (!resp) return fail(tb::sprintf("could not reach %s", base));
  if (resp->status >= 500) return fail(tb::sprintf("%s returned %d", base, resp->status));
  return {};
}

Result<Duration> clockSkew(const Context& ctx, const std::string& base) {
  auto resp = plainGet(ctx, healthURL(base), HealthTimeout);
  if (!resp) return fail(resp.error());
  const Time local = ctx.now ? ctx.now() : Time{};
  const std::string date = resp->headers.get("Date");
  auto server = parseHTTPDate(date);
  // An empty or unparsable Date fails, which checkClock treats as nothing to report.
  if (date.empty() || !server) return fail("no usable Date header");
  // Positive when this machine is ahead of the server.
  return local.sub(*server);
}

std::string skewText(Duration skew) {
  // Rounds to whole seconds before formatting, e.g. 1.6s becomes "2s".
  const auto secs = std::chrono::round<std::chrono::seconds>(skew);
  return formatDuration(std::chrono::duration_cast<Duration>(secs));
}

Status runDoctor(const Context& ctx, const cli::Command& cmd, std::ostream& w, bool asJSON) {
  DoctorRun run{ctx, cmd, {}, {}};
  // Every check runs in table order, whatever the earlier ones added; none returns a status.
  for (CheckFn c : kChecks) c(run);
  return reportDoctor(run.checks, w, asJSON);
}

Status reportDoctor(const std::vector<check>& checks, std::ostream& w, bool asJSON) {
  // Fail outranks warn, warn counts only when nothing failed, and skip rows leave the overall
  // result unchanged.
  std::string overall = "pass";
  for (const check& c : checks) {
    if (c.State == "fail") overall = "fail";
    else if (c.State == "warn" && overall != "fail") overall = "warn";
  }
  std::string human;
  for (const check& c : checks) {
    human += tb::sprintf("  %-4s %-14s %s\n", label(c.State), c.Name, termSafe(c.Detail));
    if (!c.Fix.empty()) human += tb::sprintf("       %-14s %s\n", "", "→ " + termSafe(c.Fix));
  }
  // The closing line appears only on a full pass; a run with warnings ends after its rows.
  if (overall == "pass") human += "\nEverything checks out.\n";
  json::Value doc = json::Value::object();
  json::Value list = json::Value::array();
  for (const check& c : checks) {
    json::Value v = json::Value::object();
    v.set("name", c.Name);
    v.set("state", c.State);
    v.set("detail", c.Detail);
    if (!c.Fix.empty()) v.set("fix", c.Fix);
    list.push(std::move(v));
  }
  doc.set("checks", std::move(list));
  // Warnings still give "ok": true; only a failure makes it false.
  doc.set("ok", overall != "fail");
  if (auto st = emit(w, asJSON, human, doc); !st) return st;
  // The report is written first, and the error comes only after a successful write.
  if (overall == "fail") return fail(ErrReported);
  return {};
}

std::unique_ptr<cli::Command> newDoctorCmd(Context& ctx) {
  auto cmd = std::make_unique<cli::Command>("doctor", "Diagnose a broken setup");
  cmd->longHelp =
      "Checks the things that stop this CLI working, in the order they fail: config, credential, "
      "connectivity, the key itself, and what that key may actually do.\n\n"
      "Every check that fails says how to fix it. Nothing here writes anything.";
  cmd->args = cli::NoArgs();
  cmd->run = [&ctx](cli::Command& self, const cli::Args&) -> Status {
    return runDoctor(ctx, self, *ctx.out, jsonFlag(self));
  };
  return cmd;
}

}  // namespace tb
