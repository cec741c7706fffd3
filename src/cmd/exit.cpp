#include "cmd/exit.hpp"

#include "api/errors.hpp"
#include "base/format.hpp"

namespace tb {

int ExitCodeFor(const Error* err) {
  if (err == nullptr) return 0;
  if (err->is(ErrUsage)) return 2;
  if (err->is(ErrUnauthorized)) return 3;
  if (err->is(ErrConflict)) return 4;
  if (err->is(ErrNotFound)) return 5;
  return 1;
}

int finish(const Status& st, const OutRef& err) {
  // The server's texts arrive escaped (api::Client::errorFor); what else a message
  // carries is shown without terminal controls.
  if (!st && !st.error().is(ErrReported)) {
    const std::string& text = st.error().message();
    err.write("tamborel: " + (st.error().is(ErrMultiLine) ? termSafeBody(text) : termSafe(text)) + "\n");
  }
  return ExitCodeFor(st);
}

}  // namespace tb
