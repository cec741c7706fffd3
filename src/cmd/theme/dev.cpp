// `theme dev`: the edit-and-look loop. It mints a preview link that renders the draft,
// watches the theme directory and its templates, and once a burst of saves has settled
// pushes the whole theme as a draft, so refreshing the preview shows the edit. The
// loop does one thing at a time on the command's thread: wait for changes, the quiet
// period or Ctrl-C, then act; a push never overlaps another.
#include <algorithm>
#include <optional>
#include <ostream>

#include "api/preview.hpp"
#include "base/files.hpp"
#include "base/format.hpp"
#include "cmd/theme/theme.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/paths.hpp"
#include "cmdutil/target.hpp"
#include "platform/watcher.hpp"
#include "themefile/themefile.hpp"

namespace tb {
namespace {

constexpr Duration kDefaultDebounce = std::chrono::milliseconds(400);

// The quiet period: restarted by every theme edit, due once that long has passed
// since the last one. Stopped, it is never due.
class QuietTimer {
 public:
  QuietTimer(const Context& ctx, Duration period) : ctx_(ctx), period_(period) {}
  void restart() { due_ = ctx_.now().add(period_); }
  void stop() { due_.reset(); }
  // How long until it is due (zero when it is); none while stopped. Never more than
  // the period, so a clock set back cannot hold a push for longer.
  std::optional<Duration> left() const {
    if (!due_) return std::nullopt;
    const Duration d = due_->sub(ctx_.now());
    return std::clamp(d, Duration::zero(), period_);
  }
  bool due() const { return due_ && left() == Duration::zero(); }

 private:
  const Context& ctx_;
  Duration period_;
  std::optional<Time> due_;
};

Status runDev(Context& ctx, const cli::Command& cmd) {
  if (Status st = refuseJSON(jsonFlag(cmd)); !st) return st;
  auto client = clientFor(cmd, ctx);
  if (!client) return fail(client.error());
  const std::string dir = cmd.getString("path");
  const Duration debounce = cmd.getDuration("debounce");

  if (auto local = themefile::Read(dir, ctx.cwd); !local) return fail(local.error());
  auto preview = api::MintPreviewSession(*client, ctx.cancel);
  if (!preview) return fail(errorf("could not mint a preview link: %w", preview.error()));

  // Watch before saying so, so that a save made as soon as the line shows is seen.
  auto watcher = ctx.watcher ? ctx.watcher() : fail(Error("no file watcher is available here"));
  if (!watcher) return fail(errorf("could not watch %s: %w", dir, watcher.error()));
  for (const std::string& d : {dir, joinPath(dir, themefile::kTemplatesDir)}) {
    if (Status st = (*watcher)->add(resolvePath(ctx, d)); !st) {
      return fail(errorf("could not watch %s: %w", d, st.error()));
    }
  }

  std::ostream& out = *ctx.out;
  out << sprintf("Preview: %s\n", termSafe(preview->URL))
      << sprintf("Link expires %s. Watching %s, press ctrl-c to stop.\n", formatRFC1123(preview->ExpiresAt.utc()), dir)
      << std::flush;

  QuietTimer timer(ctx, debounce);
  while (!ctx.cancel.done()) {
    os::WatchBatch got = (*watcher)->wait(ctx.cancel, timer.left());
    if (ctx.cancel.done()) break;
    for (const std::string& path : got.paths) {
      if (themefile::isThemeEdit(path)) timer.restart();
    }
    for (const Error& e : got.errors) {
      out << sprintf("watch error: %s\n", termSafe(e.message())) << std::flush;
      // Changes were dropped unseen; any of them may have been an edit.
      if (e.is(os::ErrWatchOverflow)) timer.restart();
    }
    if (got.ended) break;
    if (!timer.due()) continue;

    timer.stop();
    PushOptions opts;
    opts.dir = dir;
    Status pushed = runPush(ctx, *client, opts);
    if (ctx.cancel.done()) break;  // interrupted mid-push: its error is the interruption
    if (pushed) out << "Refresh the preview to see it.\n";
    else out << termSafe(pushed.error().message()) << "\n";
    out << std::flush;
  }
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> newThemeDevCmd(Context& ctx) {
  auto cmd = std::make_unique<cli::Command>("dev", "Watch the theme and push changes as you save");
  cmd->longHelp =
      "Mints a preview link, then pushes each save as a DRAFT so you can refresh and see it.\n\n"
      "Nothing reaches a shopper: the preview renders the draft, and publishing stays a separate command.";
  cmd->args = cli::NoArgs();
  addThemePathFlag(*cmd, "directory to watch");
  cmd->flags().addDuration("debounce", 0, kDefaultDebounce, "how long to wait for edits to settle");
  cmd->run = [&ctx](cli::Command& self, const cli::Args&) { return runDev(ctx, self); };
  return cmd;
}

}  // namespace tb
