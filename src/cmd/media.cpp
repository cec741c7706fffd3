// `media upload` (alias group `files`): image files, or every image in a directory,
// uploaded to the store's media library, several at a time. Sizes are checked before the
// first upload, so a batch never stops halfway on a file that could never fit.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ostream>
#include <set>

#include "api/errors.hpp"
#include "api/media.hpp"
#include "base/files.hpp"
#include "base/format.hpp"
#include "cmd/commands.hpp"
#include "cmdutil/inflight.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/paths.hpp"
#include "cmdutil/target.hpp"
#include "cmdutil/progress.hpp"

namespace tb {
namespace {

// One file chosen for upload. Size comes from stat at collection time and decides whether the file
// fits under the ceiling.
struct uploadFile {
  std::string Path;  // as typed, or the directory argument joined with the entry name
  int64_t Size = 0;
};

// Matched against the lowercased suffix from the last dot, so "Photo.JPG" counts as ".jpg".
constexpr std::string_view kImageExtensions[] = {".png", ".jpg", ".jpeg", ".gif", ".webp", ".avif", ".svg", ".ico"};

bool isImageName(std::string_view name) {
  // The suffix starts at the last dot: "a.tar.png" gives ".png", and a name with no dot is never
  // an image.
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string ext;
  // Lowercases ASCII letters only; every other byte passes through unchanged.
  for (char c : name.substr(dot)) ext += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return std::find(std::begin(kImageExtensions), std::end(kImageExtensions), ext) != std::end(kImageExtensions);
}

// The entry names of a directory, in byte order.
Result<std::vector<std::string>> readDirNames(const std::string& dir, const std::string& shown) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return fail(pathError("open", shown, errno));
  std::vector<std::string> names;
  // readdir returns null both at the end of the directory and on error; only errno tells the two
  // apart, so it is cleared before each call.
  errno = 0;
  while (dirent* e = readdir(d)) {
    std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  // errno is saved before closedir, which may change it.
  const int err = errno;
  closedir(d);
  if (err != 0) return fail(pathError("readdirent", shown, err));
  // Sorted bytewise, so the result does not depend on the order the file system returns entries
  // in.
  std::sort(names.begin(), names.end());
  return names;
}

// A directory argument contributes its image entries, one level deep; a regular-file argument is
// kept whatever its name. Duplicates are found by cleaned absolute path, so "a.png" and "./a.png"
// give one upload under the first spelling met. One unreadable argument fails the whole
// collection.
Result<std::vector<uploadFile>> collectUploads(const Context& ctx, const cli::Args& args) {
  std::vector<uploadFile> out;
  std::set<std::string> taken;  // absolute paths already collected
  auto keep = [&](std::string path, int64_t size) {
    if (!taken.insert(cleanPath(resolvePath(ctx, path))).second) return;
    out.push_back(uploadFile{std::move(path), size});
  };
  for (const std::string& arg : args) {
    struct stat st{};
    // stat follows symbolic links, so a link to a directory is read as a directory.
    if (::stat(resolvePath(ctx, arg).c_str(), &st) != 0) {
      return fail(errorf("cannot read %s: %w", arg, pathError("stat", arg, errno)));
    }
    if (S_ISDIR(st.st_mode)) {
      auto names = readDirNames(resolvePath(ctx, arg), arg);
      if (!names) return fail(errorf("cannot read %s: %w", arg, names.error()));
      for (const std::string& name : *names) {
        // Hidden entries and non-image names are skipped inside directories; files named directly
        // are never filtered by extension.
        if (name.starts_with('.') || !isImageName(name)) continue;
        const std::string path = joinPath(arg, name);
        struct stat entry{};
        // Links are followed, so that the size checked is the size that will be sent;
        // what is not a regular file (a directory, a pipe) is no image to upload.
        if (::stat(resolvePath(ctx, path).c_str(), &entry) != 0 || !S_ISREG(entry.st_mode)) continue;
        keep(path, static_cast<int64_t>(entry.st_size));
      }
    } else if (S_ISREG(st.st_mode)) {
      keep(arg, static_cast<int64_t>(st.st_size));
    } else {
      return fail(errorf("cannot read %s: %w", arg, Error("not a regular file or a directory")));
    }
  }
  // Sorted by path as typed, so the upload order follows the paths rather than the order of the
  // arguments.
  std::sort(out.begin(), out.end(), [](const uploadFile& a, const uploadFile& b) { return a.Path < b.Path; });
  return out;
}

std::string sizeLine(const uploadFile& f) {
  return sprintf("  %-40s %s\n", termSafe(f.Path), api::HumanBytes(f.Size));
}

json::Value pathAndSize(const uploadFile& f) {
  json::Value v = json::Value::object();
  v.set("path", f.Path);
  v.set("size_bytes", f.Size);
  return v;
}

std::string joined(const cli::Args& args) {
  std::string s;
  // Joins the arguments with ", " for the error message: {"a", "b"} gives "a, b".
  for (size_t i = 0; i < args.size(); i++) s += (i ? ", " : "") + args[i];
  return s;
}

Status runUpload(Context& ctx, const cli::Command& cmd, const cli::Args& args) {
  auto client = clientFor(cmd, ctx);
  if (!client) return fail(client.error());
  const bool asJSON = jsonFlag(cmd);
  auto candidates = collectUploads(ctx, args);
  if (!candidates) return fail(candidates.error());
  // Nothing to upload, for example a directory without images, is a usage error.
  if (candidates->empty()) return fail(errorf("no uploadable files found in %s: %w", joined(args), ErrUsage));

  std::vector<uploadFile> fits, oversized;
  // Moves each file into one of two lists; a file exactly at kUploadCeiling still fits.
  for (uploadFile& f : *candidates) (f.Size <= api::kUploadCeiling ? fits : oversized).push_back(std::move(f));
  const std::string ceiling = api::HumanBytes(api::kUploadCeiling);

  // The dry run returns before the oversized check, so it succeeds even when a real run would
  // refuse. Oversized files appear only in the human text; the JSON lists just the files that fit.
  if (cmd.getBool("dry-run")) {
    std::string human = sprintf("would upload %d file(s):\n", static_cast<int64_t>(fits.size()));
    json::Value would = json::Value::array();
    for (const uploadFile& f : fits) {
      human += sizeLine(f);
      would.push(pathAndSize(f));
    }
    for (const uploadFile& f : oversized) {
      human += sprintf("  SKIP %-35s %s, over the limit\n", termSafe(f.Path), api::HumanBytes(f.Size));
    }
    json::Value doc = json::Value::object();
    doc.set("dry_run", true);
    doc.set("would_upload", std::move(would));
    return emit(*ctx.out, asJSON, human, doc);
  }

  // Without --skip-oversized, a single oversized file refuses the whole batch before anything is
  // sent.
  if (!oversized.empty() && !cmd.getBool("skip-oversized")) {
    std::string text = sprintf("%d file(s) are over the %s limit, so nothing was uploaded:\n",
                               static_cast<int64_t>(oversized.size()), ceiling);
    for (const uploadFile& f : oversized) text += sizeLine(f);
    text += "\nResize them, or pass --skip-oversized to upload the rest";
    return fail(Error(std::move(text), {ErrMultiLine}));
  }

  std::ostream& out = *ctx.out;
  json::Value uploaded = json::Value::array();
  int64_t done = 0;
  const int64_t total = static_cast<int64_t>(fits.size());
  Progress progress(ctx, asJSON, "Uploading media", Progress::Unit::Bytes);
  uint64_t totalBytes = 0;
  // The progress total is the sum of the fitting files' sizes from collection time; each finished
  // file adds its own size.
  for (const uploadFile& f : fits) totalBytes += f.Size;
  progress.start(totalBytes);
  // Several files go at a time; the lines come out in path order.
  Status sent = sendEach<api::MediaFile>(
      *client, fits.size(),
      [&](size_t i) -> Result<api::MediaFile> {
        const uploadFile& f = fits[i];
        // The file is streamed into the request from disk, never held in memory; its
        // size is taken again from the open file, which the upload then holds it to.
        FileReader file;
        const std::string at = resolvePath(ctx, f.Path);
        if (int err = file.open(at, false); err != 0) {
          return fail(errorf("cannot read %s: %w", f.Path, pathError("open", at, err)));
        }
        // Checked again on the open file, because the path may have changed since it was
        // collected.
        if (!file.regular()) return fail(errorf("cannot read %s: %w", f.Path, notRegularError(at)));
        // The size sent is taken from the open file, not the one recorded at collection, so a file
        // that changed in between is sent as it is now.
        auto media = api::UploadMedia(*client, ctx.cancel, baseName(f.Path), file.fd(), file.size(), f.Path);
        // A storage-full error is passed through as it is, so the check after sendEach can add the
        // count; any other error is prefixed with the path.
        if (!media && !media.error().is(ErrStorageFull)) return fail(errorf("uploading %s: %w", f.Path, media.error()));
        return media;
      },
      [&](size_t i, api::MediaFile& media) -> Status {
        const uploadFile& f = fits[i];
        // Counts files whose result has been handled; the storage-full message reports it.
        done++;
        progress.add(f.Size);
        // In JSON mode the per-file lines are left out, so standard output carries only the final
        // document.
        if (!asJSON) out << sprintf("uploaded %s  %s\n", termSafe(baseName(f.Path)), termSafe(media.URL)) << std::flush;
        json::Value item = json::Value::object();
        item.set("id", media.ID);
        item.set("path", f.Path);
        item.set("size_bytes", media.SizeBytes);
        item.set("url", media.URL);
        uploaded.push(std::move(item));
        return {};
      });
  if (!sent) {
    if (sent.error().is(ErrStorageFull)) {
      // Reports how far the batch got, for example "; 12 of 40 uploaded before stopping". Other
      // failures are returned without a count.
      return fail(errorf("%w; %d of %d uploaded before stopping", sent.error(), done, total));
    }
    return sent;
  }

  std::string human = sprintf("\nUploaded %d file(s).\n", done);
  json::Value skipped = json::Value::array();
  if (!oversized.empty()) {
    human += sprintf("\nSkipped %d over the %s limit:\n", static_cast<int64_t>(oversized.size()), ceiling);
    for (const uploadFile& f : oversized) {
      human += sizeLine(f);
      skipped.push(pathAndSize(f));
    }
  }
  json::Value doc = json::Value::object();
  // Always present, an empty array when nothing was skipped.
  doc.set("skipped_oversized", std::move(skipped));
  doc.set("uploaded", std::move(uploaded));
  return emit(out, asJSON, human, doc);
}

}  // namespace

std::unique_ptr<cli::Command> newMediaCmd(Context& ctx) {
  auto media = std::make_unique<cli::Command>("media", "Work with the store's media library");
  media->aliases = {"files"};
  media->longHelp =
      "Uploading is the one thing here a browser tab and the API cannot do for a folder: it reads files off your "
      "own machine.";

  auto upload = std::make_unique<cli::Command>("upload <path>...", "Upload images to the media library");
  upload->longHelp =
      "Uploads files, or every image in a directory.\n\n"
      "SIZES ARE CHECKED BEFORE ANYTHING IS SENT. The API caps an upload at about 1 MB, a limit imposed by the "
      "idempotency ledger rather than by storage, so a photograph straight off a phone will not fit. One oversized "
      "file stops the batch, because finding out on file 51 of 200 leaves a half-filled library nobody can reason "
      "about.";
  upload->example =
      "  tamborel media upload ./images\n"
      "  tamborel media upload hero.png banner.jpg\n"
      "  tamborel media upload ./images --skip-oversized --json";
  upload->args = cli::MinimumNArgs(1);
  upload->flags().addBool("skip-oversized", 0, false, "upload what fits and report the rest instead of refusing");
  upload->flags().addBool("dry-run", 0, false, "list what would be uploaded and send nothing");
  upload->run = [&ctx](cli::Command& self, const cli::Args& args) { return runUpload(ctx, self, args); };

  media->add(std::move(upload));
  return media;
}

}  // namespace tb
