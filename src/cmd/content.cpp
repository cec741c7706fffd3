// `content pull|push|status` moves the store's pages and blog posts between the
// platform and a local directory: pages as Markdown files with front matter, posts as
// indented JSON. Push creates a draft for a file without an id and patches the item of
// a file that has one; nothing here publishes and nothing deletes.
#include <algorithm>
#include <filesystem>
#include <ostream>

#include "api/content.hpp"
#include "base/files.hpp"
#include "base/format.hpp"
#include "base/random.hpp"
#include "cmd/commands.hpp"
#include "cmd/content.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/target.hpp"
#include "contentfile/contentfile.hpp"

namespace tb {
namespace {

// Each name is both the subdirectory under --dir and the kind recorded for a push change; push
// walks pages before blog.
constexpr const char* kPagesDir = "pages";
constexpr const char* kBlogDir = "blog";
// Owner gets full access, group read and search, others nothing. Only directories that pull
// creates get this mode.
constexpr mode_t kDirMode = 0750;

// Relative paths resolve against the context's working directory, not the process's own. The
// unjoined path is kept for messages and reports, so users see what they typed.
std::string fullPath(const Context& ctx, const std::string& path) {
  return path.starts_with('/') ? path : joinPath(ctx.cwd, path);
}

Status ensureDir(const Context& ctx, const std::string& dir) {
  if (Status st = mkdirAll(fullPath(ctx, dir), kDirMode); !st)
    return fail(errorf("could not create %s: %w", dir, st.error()));
  return {};
}

// `what` is a format taking the path for %s and the cause for %w. replaceWhole replaces the whole
// file rather than appending to it.
Status writeFile(const Context& ctx, const std::string& path, std::string_view bytes, const char* what) {
  if (Status st = replaceWhole(fullPath(ctx, path), bytes); !st) return fail(errorf(what, path, st.error()));
  return {};
}

// The page's fields as front matter.
json::Value pageDoc(const api::Page& p) {
  // The body is not part of the front matter; Marshal takes it separately. An absent meta text is
  // left out rather than written as an empty value, so pageFrom reads it back as absent.
  json::Value meta = json::Value::object();
  meta.set("id", p.ID);
  meta.set("slug", p.Slug);
  meta.set("title", p.Title);
  meta.set("status", p.Status);
  if (p.MetaTitle) meta.set("meta_title", *p.MetaTitle);
  if (p.MetaDescription) meta.set("meta_description", *p.MetaDescription);
  return meta;
}

// json::writeIndent adds no trailing newline, so one is appended and the file ends with a newline.
std::string postJSON(const api::BlogPost& p) { return json::writeIndent(api::toJSON(p)) + "\n"; }

// The page a file describes: id, slug and title as text, the body, and the meta texts
// when their keys are present (a key without a value sends "").
api::Page pageFrom(const contentfile::Doc& doc) {
  api::Page p;
  p.ID = doc.String("id");
  p.Slug = doc.String("slug");
  p.Title = doc.String("title");
  p.Body = doc.Body;
  if (doc.Has("meta_title")) p.MetaTitle = doc.String("meta_title");
  if (doc.Has("meta_description")) p.MetaDescription = doc.String("meta_description");
  return p;
}

// One line of the push report. action is "create" or "update", and kind is kPagesDir or kBlogDir.
struct Change {
  std::string file;
  std::string action;
  std::string slug;
  std::string kind;
};

// Both lists are fetched before anything is written, so a failed listing leaves the directory
// untouched. A subdirectory is created only when its list has items.
Status runContentPull(Context& ctx, const cli::Command& cmd) {
  auto client = clientFor(cmd, ctx);
  if (!client) return fail(client.error());
  const std::string dir = cmd.getString("dir");
  auto pages = api::ListPages(*client, ctx.cancel);
  if (!pages) return fail(errorf("list pages: %w", pages.error()));
  auto posts = api::ListBlogPosts(*client, ctx.cancel);
  if (!posts) return fail(errorf("list blog posts: %w", posts.error()));

  std::vector<std::string> written;
  if (!pages->empty()) {
    const std::string pagesDir = joinPath(dir, kPagesDir);
    if (Status st = ensureDir(ctx, pagesDir); !st) return st;
    for (const api::Page& p : *pages) {
      auto bytes = contentfile::Marshal(pageDoc(p), p.Body);
      if (!bytes) return fail(bytes.error());
      // The file name comes from safeSlug, so a slug "about us" becomes pages/about-us.md.
      const std::string path = joinPath(pagesDir, safeSlug(p.Slug, p.ID) + ".md");
      if (Status st = writeFile(ctx, path, *bytes, "could not write %s: %w"); !st) return st;
      written.push_back(path);
    }
  }
  if (!posts->empty()) {
    const std::string blogDir = joinPath(dir, kBlogDir);
    if (Status st = ensureDir(ctx, blogDir); !st) return st;
    for (const api::BlogPost& p : *posts) {
      const std::string path = joinPath(blogDir, safeSlug(p.Slug, p.ID) + ".json");
      if (Status st = writeFile(ctx, path, postJSON(p), "could not write %s: %w"); !st) return st;
      written.push_back(path);
    }
  }
  // Page and post paths are sorted together, so with the default dir content/blog/… lines come
  // before content/pages/….
  std::sort(written.begin(), written.end());
  std::string human;
  json::Value files = json::Value::array();
  for (const std::string& f : written) {
    human += sprintf("  %s\n", termSafe(f));
    files.push(f);
  }
  // The counts are of fetched items, not of distinct files written.
  human += sprintf("\n%d pages, %d posts.\n", pages->size(), posts->size());
  json::Value doc = json::Value::object();
  doc.set("files", std::move(files));
  doc.set("pages", pages->size());
  doc.set("posts", posts->size());
  return emit(*ctx.out, jsonFlag(cmd), human, doc);
}

// The names of the files in `dir` ending in `ext`, sorted; nothing when `dir` does not
// exist.
Result<std::vector<std::string>> filesIn(const Context& ctx, const std::string& dir, std::string_view ext) {
  std::vector<std::string> names;
  std::error_code ec;
  const std::filesystem::path full = fullPath(ctx, dir);
  std::filesystem::directory_iterator it(full, ec);
  // A missing directory yields no names, so a tree holding only pages/ or only blog/ still pushes.
  // Any other open error falls through the loop condition and is reported below.
  if (ec == std::errc::no_such_file_or_directory) return names;
  for (std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::error_code typeErr;
    // The type check has its own error code so that a failed check does not end the walk; such an
    // entry is treated as a file.
    if (it->is_directory(typeErr)) continue;
    std::string name = it->path().filename().string();
    // Only the suffix is tested, so a file named exactly ".md" is also picked up.
    if (name.ends_with(ext)) names.push_back(std::move(name));
  }
  if (ec) return fail(errorf("could not read %s: %w", dir, pathError("open", dir, ec.value())));
  std::sort(names.begin(), names.end());
  return names;
}

Status pushPage(Context& ctx, api::Client& client, const std::string& path, bool dryRun, std::vector<Change>& changes) {
  auto bytes = readFile(fullPath(ctx, path));
  if (!bytes) return fail(errorf("could not read %s: %w", path, bytes.error()));
  auto doc = contentfile::Unmarshal(*bytes);
  if (!doc) return fail(errorf("%s: %w", path, doc.error()));
  api::Page page = pageFrom(*doc);
  // Without a slug there is no way to tell a new page from an existing one, so the file is refused
  // before anything is sent.
  if (page.Slug.empty())
    return fail(errorf("%s: front matter has no slug, so there is nothing to create or match: %w", path, ErrUsage));
  const bool update = !page.ID.empty();
  // The change is recorded before the dry-run check, so dry-run and status list exactly what a
  // real push would send.
  changes.push_back({path, update ? "update" : "create", page.Slug, kPagesDir});
  if (dryRun) return {};
  if (update) {
    auto done = api::UpdatePage(client, ctx.cancel, page.ID, page);
    if (!done) return fail(errorf("%s: %w", path, done.error()));
    return {};
  }
  auto created = api::CreatePage(client, ctx.cancel, page);
  if (!created) return fail(errorf("%s: %w", path, created.error()));
  // After a create, the server's id and status go back into the parsed front matter and the file
  // is rewritten. The next push then updates the page instead of creating a second draft. The
  // file's other front-matter keys are written back with it.
  doc->Meta.set("id", created->ID);
  doc->Meta.set("status", created->Status);
  auto rewritten = contentfile::Marshal(doc->Meta, doc->Body);
  if (!rewritten) return fail(errorf("could not write back %s: %w", path, rewritten.error()));
  return writeFile(ctx, path, *rewritten, "could not write back %s: %w");
}

Status pushPost(Context& ctx, api::Client& client, const std::string& path, bool dryRun, std::vector<Change>& changes) {
  auto bytes = readFile(fullPath(ctx, path));
  if (!bytes) return fail(errorf("could not read %s: %w", path, bytes.error()));
  api::BlogPost post;
  // A parse failure and a wrong shape both read as "path: not valid json: …" to the user.
  auto parsed = json::parse(*bytes, {.keepRaw = true});
  if (!parsed) return fail(errorf("%s: %w", path, errorf("not valid json: %w", parsed.error())));
  if (!api::fromJSON(*parsed, post))
    return fail(errorf("%s: %w", path,
                       errorf("not valid json: %w", Error("the file is not a blog post object with text fields "
                                                           "and a list of text tags"))));
  if (post.Slug.empty())
    return fail(errorf("%s: no slug, so there is nothing to create or match: %w", path, ErrUsage));
  const bool update = !post.ID.empty();
  changes.push_back({path, update ? "update" : "create", post.Slug, kBlogDir});
  if (dryRun) return {};
  if (update) {
    auto done = api::UpdateBlogPost(client, ctx.cancel, post.ID, post);
    if (!done) return fail(errorf("%s: %w", path, done.error()));
    return {};
  }
  auto created = api::CreateBlogPost(client, ctx.cancel, post);
  if (!created) return fail(errorf("%s: %w", path, created.error()));
  // A created post is written back through postJSON, which sets the new id and re-indents the
  // whole file.
  post.ID = created->ID;
  post.Status = created->Status;
  return writeFile(ctx, path, postJSON(post), "could not write back %s: %w");
}

// Files are sent one at a time, pages first, each directory in sorted name order. The first
// failure returns at once: items already sent stay sent, and no report is printed.
Status runContentPush(Context& ctx, const cli::Command& cmd, bool dryRun) {
  auto client = clientFor(cmd, ctx);
  if (!client) return fail(client.error());
  const std::string dir = cmd.getString("dir");
  std::vector<Change> changes;
  for (const char* kind : {kPagesDir, kBlogDir}) {
    const bool pages = std::string_view(kind) == kPagesDir;
    const std::string sub = joinPath(dir, kind);
    auto names = filesIn(ctx, sub, pages ? ".md" : ".json");
    if (!names) return fail(names.error());
    for (const std::string& name : *names) {
      const std::string path = joinPath(sub, name);
      Status st = pages ? pushPage(ctx, *client, path, dryRun, changes) : pushPost(ctx, *client, path, dryRun, changes);
      if (!st) return st;
    }
  }
  json::Value list = json::Value::array();
  std::string human;
  for (const Change& c : changes) {
    // The action is padded to seven columns, so "would create" and "update" lines keep the file
    // names aligned.
    human += sprintf("  %s%-7s %s\n", std::string_view(dryRun ? "would " : ""), c.action, termSafe(c.file));
    json::Value item = json::Value::object();
    item.set("file", c.file);
    item.set("action", c.action);
    item.set("slug", c.slug);
    item.set("kind", c.kind);
    list.push(std::move(item));
  }
  // An empty run replaces the report entirely. The publishing note appears only when something was
  // actually sent.
  if (changes.empty()) human = "Nothing to push.\n";
  else if (!dryRun) human += "\nNothing was published. Publishing stays a separate act.\n";
  json::Value doc = json::Value::object();
  doc.set("changes", std::move(list));
  doc.set("dry_run", dryRun);
  return emit(*ctx.out, jsonFlag(cmd), human, doc);
}

}  // namespace

// Each code point is examined in turn. ASCII letters, digits, '-' and '_' are kept; anything else,
// even a multi-byte character, becomes one '-'. Leading and trailing dashes are then trimmed,
// while inner runs stay. For example, "Über uns!" becomes "-ber-uns-" and then "ber-uns".
std::string safeSlug(std::string_view slug, std::string_view id) {
  auto clean = [](std::string_view s) {
    std::string out;
    while (!s.empty()) {
      // w starts at 1 and is then the byte width decodeRune reports, which remove_prefix drops.
      size_t w = 1;
      const char32_t r = decodeRune(s, w);
      const bool keep = (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z') || (r >= '0' && r <= '9') || r == '-' || r == '_';
      // The cast cannot lose anything, because only ASCII code points are kept.
      out += keep ? static_cast<char>(r) : '-';
      s.remove_prefix(w);
    }
    const size_t first = out.find_first_not_of('-');
    if (first == std::string::npos) return std::string();
    return out.substr(first, out.find_last_not_of('-') - first + 1);
  };
  std::string name = clean(slug);
  if (!name.empty()) return name;
  // The id stands in, made safe the same way, so that it can never name a path
  // outside the directory; an id that leaves nothing gets a stable name from its bytes.
  name = clean(id);
  if (!name.empty()) return name;
  // An id of "..." cleans to nothing and becomes "id-" followed by its bytes in hex. When both the
  // slug and the id are empty, the name is "untitled".
  return id.empty() ? "untitled" : "id-" + hexEncode(id);
}

std::unique_ptr<cli::Command> newContentCmd(Context& ctx) {
  auto cmd = std::make_unique<cli::Command>("content", "Edit pages and blog posts as local markdown files");
  cmd->longHelp =
      "Pulls your pages and blog posts into markdown files with front matter, so you can edit prose in your "
      "editor and review changes in git.\n\n"
      "PUSH NEVER PUBLISHES. A new file is created as a draft and an edit to a live page updates it in place; "
      "making something visible to shoppers stays a separate, deliberate act in the dashboard, which is how the "
      "API itself is built.";

  auto pull = std::make_unique<cli::Command>("pull", "Write pages and blog posts to local files");
  pull->args = cli::NoArgs();
  // All three subcommands default --dir to "content", so pull, push and status meet on the same
  // tree unless told otherwise.
  pull->flags().addString("dir", 0, "content", "directory to write into");
  pull->run = [&ctx](cli::Command& self, const cli::Args&) { return runContentPull(ctx, self); };

  auto push = std::make_unique<cli::Command>("push", "Send local edits back");
  push->longHelp =
      "Creates a file that has no id as a new DRAFT, and patches one that has an id.\n\n"
      "Nothing here publishes, and nothing here deletes: removing a local file leaves the remote alone, because a "
      "deleted file is far more often a mistake than an instruction.";
  push->args = cli::NoArgs();
  push->flags().addString("dir", 0, "content", "directory to read from");
  push->flags().addBool("dry-run", 0, false, "report what would change and send nothing");
  // The dry-run flag is read at run time from the parsed command, not captured when the command is
  // built.
  push->run = [&ctx](cli::Command& self, const cli::Args&) {
    return runContentPush(ctx, self, self.getBool("dry-run"));
  };

  auto status = std::make_unique<cli::Command>("status", "Show which local files differ from the store");
  status->args = cli::NoArgs();
  status->flags().addString("dir", 0, "content", "directory to read from");
  // Status runs the push path with dryRun forced on and has no dry-run flag of its own. It lists
  // the same "would create" and "would update" lines, taken from the ids in the files, and sends
  // nothing.
  status->run = [&ctx](cli::Command& self, const cli::Args&) { return runContentPush(ctx, self, true); };

  // The parent command takes ownership of each subcommand; the unique_ptrs are empty after these
  // moves.
  cmd->add(std::move(pull));
  cmd->add(std::move(push));
  cmd->add(std::move(status));
  return cmd;
}

}  // namespace tb
