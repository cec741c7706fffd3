// `logout` removes the API key that `login` filed in the system keychain. It does not
// revoke the key, and reads --store directly.
#include <ostream>

#include "base/format.hpp"
#include "cmd/commands.hpp"
#include "cmd/login.hpp"
#include "cmdutil/output.hpp"
#include "platform/keychain.hpp"

namespace tb {
namespace {

Status runLogout(Context& ctx, const cli::Command& cmd) {
  Result<std::string> store = storeFlag(cmd);
  if (!store) return fail(store.error());
  if (!ctx.keychain) return fail(errorf("could not remove the key for %s: %w", *store, Error("no keychain")));
  if (Status st = ctx.keychain().Delete(*store); !st) {
    return fail(errorf("could not remove the key for %s: %w", *store, st.error()));
  }
  json::Value doc = json::Value::object();
  doc.set("removed", true);
  doc.set("store", *store);
  return emit(*ctx.out, jsonFlag(cmd), tb::sprintf("Removed the stored API key for %s.\n", termSafe(*store)), doc);
}

}  // namespace

std::unique_ptr<cli::Command> newLogoutCmd(Context& ctx) {
  return keyCommand(ctx, "logout", "Remove the stored API key for a store",
                    "Deletes the key from the system keychain.\n\n"
                    "It does not revoke the key on the server. If it may have been exposed, rotate it in the "
                    "dashboard as well.",
                    runLogout);
}

}  // namespace tb
