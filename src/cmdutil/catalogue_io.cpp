/*
 * Reads a catalogue command's input against the working directory, and manages the export record
 * kept beside an exported file. An import finds the record with loadExportRecord, keyed by
 * recordStore. It shows held cells with heldListing, and addHeld then either refuseConflicts or
 * nothingToSend. After an import that sent everything, it calls updateExportRecord. ImportListing
 * stores one line per edit so that stopped can print only the applied ones after a failed request.
 * ExportOutput must be opened, written to and then ended. end removes any old record, commits the
 * file, and only then writes the record given to setRecord.
 */
#include "cmdutil/catalogue_io.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>

#include "base/format.hpp"
#include "cmdutil/output.hpp"
#include "cmdutil/paths.hpp"
#include "cmdutil/target.hpp"

namespace tb {

Result<std::string> readInput(const Context& ctx, const std::string& path) {
  // The resolved path is used for reading, and the path as typed is used in messages.
  return readCatalogueFile(resolvePath(ctx, path), path);
}

Result<CSVFile> loadCSV(const Context& ctx, const std::string& path) {
  auto data = readInput(ctx, path);
  if (!data) return fail(data.error());
  return parseCSVFile(std::move(*data), path);
}

Result<CSVFile> readCSV(const Context& ctx, const std::string& path, const std::vector<std::string_view>& required) {
  auto f = loadCSV(ctx, path);
  // Both failures return the Result or error unchanged, with no extra wrapping.
  if (!f) return f;
  if (Status st = requireColumns(*f, path, required); !st) return fail(st.error());
  return f;
}

Result<std::string> recordStore(const cli::Command& cmd, const Context& ctx) {
  auto t = resolveTargetExplained(cmd, ctx);
  if (!t) return fail(t.error());
  // The key joins the store and its API base with a space. The same store name on two API bases
  // therefore gives two keys, and a record from one is not used with the other.
  return t->store + " " + t->apiBase;
}

Result<std::optional<ExportRecord>> loadExportRecord(const Context& ctx, const std::string& path,
                                                     std::string_view kind, const std::string& store) {
  const std::string shown = exportRecordPath(path);
  auto note = [&](std::string_view why) {
    if (ctx.stderrIsTerminal)
      *ctx.err << sprintf("note: %s %s, so edits made in the store since the export cannot be told apart from the "
                          "file's\n",
                          termSafe(path), why);
  };
  // The read uses the resolved record path. Messages use `shown`, which is derived from the path
  // as typed.
  auto data = readCatalogueFile(exportRecordPath(resolvePath(ctx, path)), termSafe(shown));
  if (!data) {
    // Only a missing record means going on without one. Any other read failure stops the import.
    if (!data.error().is(ErrNotExist)) return fail(data.error());
    note("has no export record beside it");
    return std::optional<ExportRecord>();
  }
  auto record = ExportRecord::parse(std::move(*data));
  if (!record) {
    return fail(errorf("cannot use %s: %v; export again to make a new one, or delete it to import without telling "
                       "your edits from the store's",
                       termSafe(shown), record.error()));
  }
  // Kind is compared first. When both differ, the note names the kind.
  if (record->kind() != kind || record->store() != store) {
    note(record->kind() != kind ? "has an export record of another kind of file"
                                : "has an export record of another store");
    return std::optional<ExportRecord>();
  }
  return std::optional<ExportRecord>(std::move(*record));
}

Status updateExportRecord(const Context& ctx, const std::string& path, std::string bytes) {
  const std::string target = exportRecordPath(resolvePath(ctx, path));
  // The record is written with mode 0666 through a temporary named with the ".tamborel-base-"
  // prefix.
  if (auto st = replaceIfChanged(target, bytes, 0666, ".tamborel-base-"); !st)
    return fail(errorf("sent everything, but could not update the export record %s: %w", termSafe(exportRecordPath(path)),
                       st.error()));
  return {};
}

std::string heldListing(const heldCells& held, std::string_view unit, int itemWidth, size_t cut) {
  // Each value is quoted with %q, after being cut to `cut` bytes unless `cut` is 0.
  auto q = [cut](std::string_view v) { return sprintf("%q", cut ? truncate(v, cut) : std::string(v)); };
  // The format is built in two passes. With itemWidth 18, "%%-%ds" becomes "%-18s", giving "  %s
  // %-4d %-18s %-16s ".
  const std::string format = sprintf("  %%s %%-4d %%-%ds %%-16s ", itemWidth);
  auto line = [&](const heldCell& c) { return sprintf(format, unit, c.Row, termSafe(c.Item), termSafe(c.Field)); };
  std::string out;
  if (!held.kept.empty()) {
    out += sprintf("\nKept, changed in the store since the export and not in the file:\n");
    for (const heldCell& c : held.kept)
      out += line(c) + "store " + (c.Store ? q(*c.Store) : "(deleted)") + ", file " + q(c.File) + "\n";
  }
  if (!held.conflicts.empty()) {
    out += sprintf("\nConflicts, changed both in the store since the export and in the file:\n");
    for (const heldCell& c : held.conflicts) {
      // An exported value that was not kept prints as "(too long to keep)".
      out += line(c) + "exported " + (c.Exported ? q(*c.Exported) : "(too long to keep)") + ", file " + q(c.File) +
             ", store " + (c.Store ? q(*c.Store) : "(deleted)") + "\n";
    }
  }
  // Each section starts with "\n", so any non-empty result begins with a newline. refuseConflicts
  // and nothingToSend rely on this.
  return out;
}

Error conflictError(const std::string& path, size_t conflicts) {
  return errorf("%d value(s) in %s changed in the store since the export as well, so nothing was sent: export again "
                "and re-apply your edits to keep the store's values, or run again with --force to write the file's "
                "values over them (%w)",
                conflicts, termSafe(path), ErrConflict);
}

void addHeld(json::Value& doc, const ThreeWay& threeWay, std::string_view unit) {
  // Without a record nothing is added, and the document's keys are left in their existing order.
  if (threeWay.record == nullptr) return;
  doc.set("conflicts", heldList(threeWay.held.conflicts, unit));
  doc.set("kept", heldList(threeWay.held.kept, unit));
  doc.sortKeys();
}

Status refuseConflicts(const Context& ctx, bool asJSON, const std::string& path, const ThreeWay& threeWay,
                       const std::string& held, const json::Value& doc) {
  // The leading newline of the held listing is dropped so the output does not start with a blank
  // line.
  if (auto st = emit(*ctx.out, asJSON, held.substr(held.starts_with('\n') ? 1 : 0), doc); !st) return st;
  return fail(conflictError(path, threeWay.held.conflicts.size()));
}

std::string nothingToSend(const std::string& held) {
  if (held.empty()) return "Nothing differs from the store.\n";
  // substr(1) drops the leading "\n" that heldListing puts on any non-empty listing.
  return held.substr(1) + "\nNothing was sent: the store's newer values stay.\n";
}

std::string exportRecordHelp(std::string_view example) {
  return sprintf(
      "With --output FILE it also writes .FILE.tamborel-base beside it (for %s, .%s.tamborel-base): a compact record "
      "of what was exported, written whole after the file, that `import` uses to tell your edits from edits made in "
      "the store since, so that it never reverts those. An export to standard output records nothing.",
      example, example);
}

const char* const kImportRecordHelp =
    "When the file has the record its export wrote beside it (.FILE.tamborel-base, for this store), each value is "
    "compared three ways: one you did not change is never sent, so an edit made in the store since the export is "
    "kept; one you changed is sent when the store still holds what was exported; one changed both in the file and in "
    "the store is a conflict, and then nothing at all is sent (exit code 4) unless --force says the file wins. After "
    "an import that sent everything the record is brought up to date. A file without a record is compared with the "
    "store alone, and every value that differs is sent.";
const char* const kForceHelp = "on a conflict, write the file's value over the store's";

Status ImportListing::stopped(const Context& ctx, bool asJSON, const std::function<bool(size_t)>& applied,
                              Error failure) const {
  std::string report;
  size_t n = 0;
  // `ends_` marks line ends. For lines "a\n" and "bc\n", text_ is "a\nbc\n" and ends_ is {2,5}.
  // For i=1, begin is 2 and the length is 3, giving "bc\n".
  for (size_t i = 0; i < ends_.size(); i++) {
    if (!applied(i)) continue;
    const size_t begin = i ? ends_[i - 1] : 0;
    report.append(text_, begin, ends_[i] - begin);
    n++;
  }
  // With JSON, or when no edit was applied, nothing is printed. The failure is returned either
  // way.
  if (!asJSON && n > 0) {
    *ctx.out << report << sprintf("Applied %d of %d field(s) before the failure.\n", n, ends_.size());
    ctx.out->flush();
  }
  return fail(std::move(failure));
}

Status ExportOutput::open(const Context& ctx, const std::string& path) {
  ctx_ = &ctx;
  path_ = path;
  // An empty path means standard output. file_ is not opened and keepsRecord_ stays false.
  if (path.empty()) return {};
  // A record goes beside a regular file (or one that does not exist yet), never
  // beside a FIFO or a device.
  struct stat st {};
  // If stat fails with ENOENT, the file is new and keeps a record. Any other stat failure means no
  // record. An existing path keeps one only when it is a regular file.
  keepsRecord_ = ::stat(resolvePath(ctx, path).c_str(), &st) != 0 ? errno == ENOENT : S_ISREG(st.st_mode);
  if (auto st = file_.open(resolvePath(ctx, path), path, ctx.cancel); !st)
    return fail(writeError("could not create %s: %w", path, st.error()));
  return {};
}

Status ExportOutput::write(std::string_view bytes) {
  if (toFile()) return file_.write(bytes);
  ctx_->out->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The stream's fail state is checked after the write, since ostream::write reports no error
  // otherwise.
  if (ctx_->out->fail()) return fail("write /dev/stdout: the output stream failed");
  return {};
}

Status ExportOutput::finish() {
  if (!toFile()) {
    ctx_->out->flush();
    return {};
  }
  // commit is what puts the finished file in place. Until then the target is not replaced.
  return file_.commit();
}

Status ExportOutput::end(bool asJSON, std::string_view failure, std::string_view human, const json::Value& doc) {
  // For standard output, no human line or document is emitted after the data.
  if (!toFile()) return finish();
  const std::string record = exportRecordPath(resolvePath(*ctx_, path_));
  // The record of an earlier export goes first: it must never be taken for this one's.
  if (keepsRecord_ && ::unlink(record.c_str()) != 0 && errno != ENOENT) {
    const std::string shown = exportRecordPath(path_);
    return fail(errorf("could not remove the old export record %s: %w", termSafe(shown),
                       pathError("remove", shown, errno)));
  }
  // `failure` is a format string given the path and the cause, such as "could not finish %s: %w".
  if (auto st = finish(); !st) return fail(errorf(failure, path_, st.error()));
  // A record is written only when the target keeps one and setRecord was called before end.
  if (keepsRecord_ && record_) {
    if (auto st = replaceFile(record, *record_, 0666, ".tamborel-base-"); !st) {
      return fail(errorf("wrote %s, but could not write its export record %s: %w", termSafe(path_),
                         termSafe(exportRecordPath(path_)), st.error()));
    }
  }
  return emit(*ctx_->out, asJSON, human, doc);
}

Status ExportOutput::end(csv::Writer& w, bool asJSON, std::string_view failure, std::string_view human,
                         const json::Value& doc) {
  // The CSV writer is flushed before end so its buffered rows are in the file before the commit.
  if (auto st = w.flush(); !st) return fail(errorf("could not write the csv: %w", st.error()));
  return end(asJSON, failure, human, doc);
}

}  // namespace tb
