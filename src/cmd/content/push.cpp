// `content push`: sends the local pages and posts back, creating a draft for a file
// without an id (and writing the new id into the file) and patching the item of a file
// that has one.
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "api/content.hpp"
#include "base/files.hpp"
#include "base/format.hpp"
#include "cmd/content/content.hpp"
#include "cmdutil/inflight.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/paths.hpp"
#include "cmdutil/target.hpp"
#include "contentfile/contentfile.hpp"
#include "contentfile/records.hpp"
#include "cmdutil/progress.hpp"

namespace tb {
namespace {

// One row of the push report: the path as shown (the directory joined in), "create" or "update",
// the slug read from the file, and the folder it came from ("pages" or "blog").
struct Change {
  std::string file;
  std::string action;
  std::string slug;
  std::string kind;
};

// The names of the files in `dir` ending in `ext`, sorted; nothing when `dir` does not
// exist.
Result<std::vector<std::string>> filesIn(const Context& ctx, const std::string& dir, std::string_view ext) {
  std::vector<std::string> names;
  std::error_code ec;
  const std::filesystem::path full = resolvePath(ctx, dir);
  std::filesystem::directory_iterator it(full, ec);
  // Only a missing directory counts as empty. Any other open error leaves `ec` set, so the loop
  // never runs and the error is reported after it.
  if (ec == std::errc::no_such_file_or_directory) return names;
  for (std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec)) {
    // An entry whose type cannot be read counts as not a directory, so its name is still matched
    // against the suffix.
    std::error_code typeErr;
    if (it->is_directory(typeErr)) continue;
    std::string name = it->path().filename().string();
    if (name.ends_with(ext)) names.push_back(std::move(name));
  }
  if (ec) return fail(errorf("could not read %s: %w", dir, pathError("open", dir, ec.value())));
  // The sort fixes the order in which the files are sent and reported.
  std::sort(names.begin(), names.end());
  return names;
}

// Reads one Markdown file, parses its front matter into a page, and lets the presence of an id
// choose between update and create.
Status pushPage(Context& ctx, api::Client& client, const std::string& dir, const std::string& rel, bool dryRun,
                Change& change) {
  const std::string path = joinPath(dir, rel);
  auto bytes = readFile(resolvePath(ctx, path));
  if (!bytes) return fail(errorf("could not read %s: %w", path, bytes.error()));
  auto doc = contentfile::Unmarshal(*bytes);
  if (!doc) return fail(errorf("%s: %w", path, doc.error()));
  api::Page page = pageFrom(*doc);
  if (page.Slug.empty())
    return fail(errorf("%s: front matter has no slug, so there is nothing to create or match: %w", path, ErrUsage));
  const bool update = !page.ID.empty();
  // The change is filled in before the dry-run return, which is how `status` learns what push
  // would do without sending anything.
  change = {path, update ? "update" : "create", page.Slug, kPagesDir};
  if (dryRun) return {};
  if (update) {
    // An update sends the page under its own id and leaves the local file untouched, so a status
    // change made on the store is not copied back here.
    auto done = api::UpdatePage(client, ctx.cancel, page.ID, page);
    if (!done) return fail(errorf("%s: %w", path, done.error()));
    return {};
  }
  // The new id is written back into the file: a file that cannot be written creates nothing.
  if (Status st = checkWritable(ctx, dir, rel); !st) return st;
  auto created = api::CreatePage(client, ctx.cancel, page);
  if (!created) return fail(errorf("%s: %w", path, created.error()));
  // Only id and status are set in the parsed front matter; every other key and the body are
  // written back as they were read. On the next push, the file has an id and goes down the update
  // path.
  doc->Meta.set("id", created->ID);
  doc->Meta.set("status", created->Status);
  auto rewritten = contentfile::Marshal(doc->Meta, doc->Body);
  if (!rewritten) return fail(errorf("could not write back %s: %w", path, rewritten.error()));
  return writeFile(ctx, dir, rel, *rewritten, "could not write back %s: %w");
}

// Same path as pushPage, for one JSON post file. Both a parse failure and a shape that fromJSON
// rejects are reported as "not valid json".
Status pushPost(Context& ctx, api::Client& client, const std::string& dir, const std::string& rel, bool dryRun,
                Change& change) {
  const std::string path = joinPath(dir, rel);
  auto bytes = readFile(resolvePath(ctx, path));
  if (!bytes) return fail(errorf("could not read %s: %w", path, bytes.error()));
  api::BlogPost post;
  auto parsed = json::parse(*bytes, {.keepRaw = true});
  if (!parsed) return fail(errorf("%s: %w", path, errorf("not valid json: %w", parsed.error())));
  if (!api::fromJSON(*parsed, post))
    return fail(errorf("%s: %w", path,
                       errorf("not valid json: %w", Error("the file is not a blog post object with text fields "
                                                           "and a list of text tags"))));
  if (post.Slug.empty())
    return fail(errorf("%s: no slug, so there is nothing to create or match: %w", path, ErrUsage));
  const bool update = !post.ID.empty();
  change = {path, update ? "update" : "create", post.Slug, kBlogDir};
  if (dryRun) return {};
  if (update) {
    auto done = api::UpdateBlogPost(client, ctx.cancel, post.ID, post);
    if (!done) return fail(errorf("%s: %w", path, done.error()));
    return {};
  }
  if (Status st = checkWritable(ctx, dir, rel); !st) return st;
  auto created = api::CreateBlogPost(client, ctx.cancel, post);
  if (!created) return fail(errorf("%s: %w", path, created.error()));
  // After a create, the file is rebuilt from the parsed post struct, not from its original text,
  // with the new id and status filled in.
  post.ID = created->ID;
  post.Status = created->Status;
  return writeFile(ctx, dir, rel, postJSON(post), "could not write back %s: %w");
}

}  // namespace

// Walks the pages folder and then the blog folder. The first failing file stops the run with no
// report, and items already sent before it stay sent.
Status runContentPush(Context& ctx, const cli::Command& cmd, bool dryRun) {
  auto client = clientFor(cmd, ctx);
  if (!client) return fail(client.error());
  const std::string dir = cmd.getString("dir");
  std::vector<Change> changes;
  Progress progress(ctx, jsonFlag(cmd), "Pushing pages and posts");
  progress.start();
  for (const char* kind : {kPagesDir, kBlogDir}) {
    // The kind decides both the suffix searched for and the handler each file goes to.
    const bool pages = std::string_view(kind) == kPagesDir;
    const std::string sub = joinPath(dir, kind);
    auto names = filesIn(ctx, sub, pages ? ".md" : ".json");
    if (!names) return fail(names.error());
    // The files of one directory go several at a time; each one's change is reported
    // in name order.
    std::vector<Change> done(names->size());
    Status st = sendEachItem(
        *client->pacer, names->size(),
        [&](size_t i) -> Status {
          const std::string rel = joinPath(kind, (*names)[i]);
          return pages ? pushPage(ctx, *client, dir, rel, dryRun, done[i]) : pushPost(ctx, *client, dir, rel, dryRun, done[i]);
        },
        [&](size_t i) -> Status {
          changes.push_back(std::move(done[i]));
          progress.step();
          return {};
        });
    if (!st) return st;
  }
  progress.end();
  json::Value list = json::Value::array();
  std::string human;
  for (const Change& c : changes) {
    // The action is padded to seven columns so the paths line up, e.g. "  would update
    // content/pages/about.md" in a dry run.
    human += sprintf("  %s%-7s %s\n", std::string_view(dryRun ? "would " : ""), c.action, termSafe(c.file));
    json::Value item = json::Value::object();
    item.set("file", c.file);
    item.set("action", c.action);
    item.set("slug", c.slug);
    item.set("kind", c.kind);
    list.push(std::move(item));
  }
  // With no files found, the whole human text becomes one line. The JSON still carries an empty
  // list and the dry_run flag.
  if (changes.empty()) human = "Nothing to push.\n";
  else if (!dryRun) human += "\nNothing was published. Publishing stays a separate act.\n";
  json::Value doc = json::Value::object();
  doc.set("changes", std::move(list));
  doc.set("dry_run", dryRun);
  return emit(*ctx.out, jsonFlag(cmd), human, doc);
}

std::unique_ptr<cli::Command> newContentPushCmd(Context& ctx) {
  auto push = std::make_unique<cli::Command>("push", "Send local edits back");
  push->longHelp =
      "Creates a file that has no id as a new DRAFT, and patches one that has an id.\n\n"
      "Nothing here publishes, and nothing here deletes: removing a local file leaves the remote alone, because a "
      "deleted file is far more often a mistake than an instruction.";
  push->args = cli::NoArgs();
  push->flags().addString("dir", 0, "content", "directory to read from");
  push->flags().addBool("dry-run", 0, false, "report what would change and send nothing");
  // `status` reaches this same function with dryRun fixed to true; here the flag decides.
  push->run = [&ctx](cli::Command& self, const cli::Args&) {
    return runContentPush(ctx, self, self.getBool("dry-run"));
  };
  return push;
}

}  // namespace tb
