// `translations` (alias `i18n`): the store's translation overlay to and from CSV, and
// the locales the store has enabled.
#include "cmd/translations/translations.hpp"

#include "cmd/commands.hpp"

namespace tb {

std::unique_ptr<cli::Command> newTranslationsCmd(Context& ctx) {
  auto cmd = std::make_unique<cli::Command>("translations", "Export and import the translation overlay as CSV");
  cmd->aliases = {"i18n"};
  cmd->longHelp =
      "Translations are text, edited in bulk, and reviewed in diffs, so they belong in a file rather than a "
      "form.\n\nImport sends only the values that DIFFER from the store, so re-importing an unchanged export writes "
      "nothing and a translator's edit is the only thing that moves.";
  cmd->add(newTranslationsExportCmd(ctx));
  cmd->add(newTranslationsImportCmd(ctx));
  cmd->add(newTranslationsLocalesCmd(ctx));
  return cmd;
}

}  // namespace tb
