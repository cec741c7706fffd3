// What `theme package` writes: the builder document in the API's record form, and the
// archive file, never left half written.
#pragma once

#include <string>
#include <string_view>

#include "api/templates.hpp"
#include "base/error.hpp"

namespace tb::themefile {

// The builder document as the API sends its record, not in the theme directory's own
// form: {"draft", "schema_version", "updated_at"}, indented, with a final newline.
// Fails when the draft is not valid JSON.
Result<std::string> builderRecord(const api::OnlineStore& store);

// Writes the archive to `path` (created with 0666 less the umask, or truncated);
// messages name it `shown`. A write that fails part-way removes what it wrote to a
// regular file, so no truncated archive is left that looks like a good one.
Status writeArchive(const std::string& shown, const std::string& path, std::string_view bytes);

}  // namespace tb::themefile
