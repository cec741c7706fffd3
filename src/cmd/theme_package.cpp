// `theme package` packs a local theme into one zip for handing over without a shared
// repository: the templates and the builder document, never the per-checkout state
// file. Offline: no store, no key. The same theme always gives the same bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>

#include "api/templates.hpp"
#include "base/files.hpp"
#include "base/format.hpp"
#include "cmd/commands.hpp"
#include "cmdutil/output.hpp"
#include "themefile/themefile.hpp"
#include "themefile/zip.hpp"

namespace tb {
namespace {

constexpr const char* kDefaultArchive = "theme.zip";

// The builder document as the API sends its record, not in the theme directory's own
// form: {"draft", "schema_version", "updated_at"}, indented, with a final newline.
Result<std::string> builderRecord(const api::OnlineStore& store) {
  json::Value draft;
  if (!store.Draft.empty()) {
    auto parsed = json::parse(store.Draft, {.keepRaw = true});
    if (!parsed) return fail(errorf("could not render the builder config: %w", parsed.error()));
    draft = std::move(*parsed);
  }
  json::Value doc = json::Value::object();
  doc.set("draft", std::move(draft));
  doc.set("schema_version", store.SchemaVersion);
  doc.set("updated_at", store.UpdatedAt.isZero() ? std::string(api::kNoVersionText)
                                                 : formatRFC3339NanoKeepOffset(store.UpdatedAt));
  return json::writeIndent(doc) + "\n";
}

// Writes the archive to `path` (created with 0666 less the umask, or truncated). A
// write that fails part-way removes what it wrote to a regular file, so no truncated
// archive is left that looks like a good one.
Status writeArchive(const std::string& shown, const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(errorf("could not create %s: %w", shown, pathError("open", shown, errno)));
  int err = 0;
  for (size_t done = 0; done < bytes.size() && err == 0;) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno != EINTR) err = errno;
    if (n > 0) done += static_cast<size_t>(n);
  }
  struct stat st{};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0) return {};
  if (regular) ::unlink(path.c_str());
  return fail(errorf("could not finish %s: %w", shown, pathError("write", shown, err)));
}

Status runThemePackage(Context& ctx, const cli::Command& cmd) {
  const std::string dir = cmd.getString("dir");
  auto local = themefile::Read(dir, ctx.cwd);
  if (!local) return fail(local.error());
  std::string output = cmd.getString("output");
  if (output.empty()) output = kDefaultArchive;

  // The whole archive is built before the file is touched: a theme that cannot be
  // packed leaves any earlier archive as it was.
  themefile::ZipWriter zip;
  json::Value files = json::Value::array();
  auto add = [&](const std::string& name, std::string_view data) -> Status {
    if (Status st = zip.add(name, data); !st) return fail(errorf("could not add %s: %w", name, st.error()));
    files.push(name);
    return {};
  };
  for (const api::Template& t : local->templates) {
    const std::string name = std::string(themefile::kTemplatesDir) + "/" + t.Name + std::string(themefile::kTemplateExt);
    if (Status st = add(name, t.DraftMarkup); !st) return st;
  }
  auto record = builderRecord(local->onlineStore);
  if (!record) return fail(record.error());
  if (Status st = add(std::string(themefile::kConfigFile), *record); !st) return st;
  auto bytes = zip.finish();
  if (!bytes) return fail(errorf("could not finish %s: %w", output, bytes.error()));

  const std::string path = output.starts_with('/') ? output : joinPath(ctx.cwd, output);
  if (Status st = writeArchive(output, path, *bytes); !st) return st;

  json::Value doc = json::Value::object();
  doc.set("bytes", bytes->size());
  doc.set("files", std::move(files));
  doc.set("output", output);
  return emit(*ctx.out, jsonFlag(cmd),
              sprintf("Wrote %s (%d file(s), %d bytes)\n", output, zip.entries(), bytes->size()), doc);
}

}  // namespace

std::unique_ptr<cli::Command> newThemePackageCmd(Context& ctx) {
  auto cmd = std::make_unique<cli::Command>("package", "Zip the local theme for handoff");
  cmd->longHelp =
      "Packs the templates and the builder config into a single zip, so a theme can be sent to a client or "
      "attached to a release without a git remote.\n\n"
      "The local state file is deliberately excluded: it records which revision this checkout last saw, which "
      "is true of your machine and false of anyone else's.";
  cmd->args = cli::NoArgs();
  cmd->flags().addString("dir", 0, ".", "theme directory");
  cmd->flags().addString("output", 'o', "", "zip to write (default: theme.zip)");
  cmd->run = [&ctx](cli::Command& self, const cli::Args&) { return runThemePackage(ctx, self); };
  return cmd;
}

}  // namespace tb
