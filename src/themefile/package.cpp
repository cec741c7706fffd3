#include "themefile/package.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.hpp"
#include "base/format.hpp"
#include "base/json.hpp"

namespace tb::themefile {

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

}  // namespace tb::themefile
