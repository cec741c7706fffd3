// `content pull`: writes every page and post of the store into the local directory.
#include <sys/types.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "api/content.hpp"
#include "base/files.hpp"
#include "base/format.hpp"
#include "cmd/content/content.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/paths.hpp"
#include "cmdutil/target.hpp"
#include "contentfile/contentfile.hpp"
#include "contentfile/records.hpp"
#include "contentfile/slug.hpp"
#include "cmdutil/progress.hpp"

namespace tb {
namespace {

// Octal permission bits for each folder pull creates: the owner may read, write and enter it, the
// group may read and enter it, and others get nothing.
constexpr mode_t kDirMode = 0750;

// Creates the folder and any missing parents under the working directory. The error names the path
// as the user gave it, not the resolved one.
Status ensureDir(const Context& ctx, const std::string& dir) {
  if (Status st = mkdirAll(resolvePath(ctx, dir), kDirMode); !st)
    return fail(errorf("could not create %s: %w", dir, st.error()));
  return {};
}

Status runContentPull(Context& ctx, const cli::Command& cmd) {
  auto client = clientFor(cmd, ctx);
  if (!client) return fail(client.error());
  const std::string dir = cmd.getString("dir");
  Progress progress(ctx, jsonFlag(cmd), "Pulling pages and posts");
  progress.follow(*client);
  progress.start();
  // Both listings finish before anything touches the disk, so a failed listing leaves the local
  // directory as it was.
  auto pages = api::ListPages(*client, ctx.cancel);
  if (!pages) return fail(errorf("list pages: %w", pages.error()));
  auto posts = api::ListBlogPosts(*client, ctx.cancel);
  if (!posts) return fail(errorf("list blog posts: %w", posts.error()));

  // Every file is made first and every one checked before any is written, so that a
  // link inside the directory stops the pull before it changes anything.
  std::vector<std::pair<std::string, std::string>> made;  // path inside dir, bytes
  for (const api::Page& p : *pages) {
    auto bytes = contentfile::Marshal(pageDoc(p), p.Body);
    if (!bytes) return fail(bytes.error());
    // A page becomes its front matter plus body under pages/, named from the slug and id with a
    // .md suffix. A marshal error stops the pull before anything is written.
    made.emplace_back(joinPath(kPagesDir, safeSlug(p.Slug, p.ID) + ".md"), std::move(*bytes));
  }
  for (const api::BlogPost& p : *posts) made.emplace_back(joinPath(kBlogDir, safeSlug(p.Slug, p.ID) + ".json"), postJSON(p));
  for (const auto& [rel, bytes] : made) {
    if (Status st = checkWritable(ctx, dir, rel); !st) return st;
  }
  // A folder is made only when there is something to put in it, so a store with no posts leaves no
  // empty blog folder behind.
  if (!pages->empty()) {
    if (Status st = ensureDir(ctx, joinPath(dir, kPagesDir)); !st) return st;
  }
  if (!posts->empty()) {
    if (Status st = ensureDir(ctx, joinPath(dir, kBlogDir)); !st) return st;
  }
  std::vector<std::string> written;
  for (const auto& [rel, bytes] : made) {
    if (Status st = writeFile(ctx, dir, rel, bytes, "could not write %s: %w"); !st) return st;
    // The recorded path includes `dir`, so it is reported the way the user named the directory.
    written.push_back(joinPath(dir, rel));
  }
  progress.end();
  // Sorting mixes the two kinds by path: content/blog/a.json comes before content/pages/a.md, even
  // though pages were made first.
  std::sort(written.begin(), written.end());
  std::string human;
  json::Value files = json::Value::array();
  for (const std::string& f : written) {
    human += sprintf("  %s\n", termSafe(f));
    files.push(f);
  }
  // The counts come from the listings, not from the files written, though here the two are equal.
  human += sprintf("\n%d pages, %d posts.\n", pages->size(), posts->size());
  json::Value doc = json::Value::object();
  doc.set("files", std::move(files));
  doc.set("pages", pages->size());
  doc.set("posts", posts->size());
  return emit(*ctx.out, jsonFlag(cmd), human, doc);
}

}  // namespace

std::unique_ptr<cli::Command> newContentPullCmd(Context& ctx) {
  auto pull = std::make_unique<cli::Command>("pull", "Write pages and blog posts to local files");
  pull->args = cli::NoArgs();
  pull->flags().addString("dir", 0, "content", "directory to write into");
  pull->run = [&ctx](cli::Command& self, const cli::Args&) { return runContentPull(ctx, self); };
  return pull;
}

}  // namespace tb
