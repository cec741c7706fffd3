// What the `content` commands share: the subcommand constructors, the layout of the
// local directory, writing a file there, and the push that `status` runs dry.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "cli/command.hpp"
#include "cmdutil/context.hpp"

namespace tb {

std::unique_ptr<cli::Command> newContentPullCmd(Context& ctx);
std::unique_ptr<cli::Command> newContentPushCmd(Context& ctx);
std::unique_ptr<cli::Command> newContentStatusCmd(Context& ctx);

// The folders of the local directory: pages as Markdown, posts as JSON.
inline constexpr const char* kPagesDir = "pages";
inline constexpr const char* kBlogDir = "blog";

// Writes `bytes` whole to the file `rel` ("pages/x.md") of the content directory `dir`
// (taken against the working directory); a link inside `dir` is refused. The error is
// `what` formatted with the path as shown and the cause, or the refusal as it is.
Status writeFile(const Context& ctx, const std::string& dir, const std::string& rel, std::string_view bytes,
                 const char* what);
// The refusals of writeFile alone, asked before an item is created whose id is then
// written back.
Status checkWritable(const Context& ctx, const std::string& dir, const std::string& rel);

// Sends every local page and post to the store (a file without an id as a new draft),
// or with `dryRun` only reports what would change.
Status runContentPush(Context& ctx, const cli::Command& cmd, bool dryRun);

}  // namespace tb
