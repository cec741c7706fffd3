// `redirects`: the store's storefront redirects as CSV. Import adds and updates and
// never deletes: a shorter file is far more often a partial export than an instruction.
#include "cmd/redirects/redirects.hpp"

#include "cmd/commands.hpp"

namespace tb {

std::unique_ptr<cli::Command> newRedirectsCmd(Context& ctx) {
  auto cmd = std::make_unique<cli::Command>("redirects", "Export and import storefront redirects as CSV");
  cmd->longHelp =
      "Redirects arrive by the hundred during a migration, which is a file operation rather than a form one.\n\n"
      "Import only ADDS and UPDATES. A redirect missing from the file is left alone, because a shorter file is far "
      "more often a partial export than an instruction to delete the rest, and deleting a live redirect breaks a "
      "URL somebody has indexed.";
  cmd->add(newRedirectsExportCmd(ctx));
  cmd->add(newRedirectsImportCmd(ctx));
  return cmd;
}

}  // namespace tb
