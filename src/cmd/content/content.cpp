// The `content` group: moves the store's pages and blog posts between the platform and
// a local directory, pages as Markdown files with front matter, posts as indented JSON.
// Push creates a draft for a file without an id and patches the item of a file that has
// one; nothing here publishes and nothing deletes.
#include "cmd/content/content.hpp"

#include "base/files.hpp"
#include "base/path.hpp"
#include "cmd/commands.hpp"
#include "cmdutil/paths.hpp"

namespace tb {

Status writeFile(const Context& ctx, const std::string& dir, const std::string& rel, std::string_view bytes,
                 const char* what) {
  if (Status st = writeManaged(resolvePath(ctx, dir), dir, rel, bytes, {.mode = 0600, .tempPrefix = ".tamborel-"}); !st)
    return fail(writeError(what, joinPath(dir, rel), st.error()));
  return {};
}

Status checkWritable(const Context& ctx, const std::string& dir, const std::string& rel) {
  return checkManaged(resolvePath(ctx, dir), dir, rel);
}

std::unique_ptr<cli::Command> newContentCmd(Context& ctx) {
  auto cmd = std::make_unique<cli::Command>("content", "Edit pages and blog posts as local markdown files");
  cmd->longHelp =
      "Pulls your pages and blog posts into markdown files with front matter, so you can edit prose in your "
      "editor and review changes in git.\n\n"
      "PUSH NEVER PUBLISHES. A new file is created as a draft and an edit to a live page updates it in place; "
      "making something visible to shoppers stays a separate, deliberate act in the dashboard, which is how the "
      "API itself is built.";
  cmd->add(newContentPullCmd(ctx));
  cmd->add(newContentPushCmd(ctx));
  cmd->add(newContentStatusCmd(ctx));
  return cmd;
}

}  // namespace tb
