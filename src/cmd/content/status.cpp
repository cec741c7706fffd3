// `content status`: which local files differ from the store, found by a push that
// sends nothing.
#include "cmd/content/content.hpp"

namespace tb {

std::unique_ptr<cli::Command> newContentStatusCmd(Context& ctx) {
  auto status = std::make_unique<cli::Command>("status", "Show which local files differ from the store");
  status->args = cli::NoArgs();
  status->flags().addString("dir", 0, "content", "directory to read from");
  status->run = [&ctx](cli::Command& self, const cli::Args&) { return runContentPush(ctx, self, true); };
  return status;
}

}  // namespace tb
