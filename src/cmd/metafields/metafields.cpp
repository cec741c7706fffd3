// `metafields`: typed custom values exchanged as JSON Lines, one object per line, so a
// number stays a number; and the definitions that say what each may hold.
#include "cmd/metafields/metafields.hpp"

#include "cmd/commands.hpp"

namespace tb {

std::unique_ptr<cli::Command> newMetafieldsCmd(Context& ctx) {
  auto cmd = std::make_unique<cli::Command>("metafields", "Export and import metafields as JSONL");
  cmd->longHelp =
      "One JSON object per line, because a metafield's value is typed by its definition: a number, a boolean, an "
      "object, a list of references.\n\nCSV WOULD CORRUPT THEM. Stringifying 42 sends back \"42\", which nothing "
      "reports until a template renders the quotes. JSONL keeps the type and still gives a diff of one line per "
      "field.";
  cmd->add(newMetafieldsExportCmd(ctx));
  cmd->add(newMetafieldsImportCmd(ctx));
  cmd->add(newMetafieldsDefinitionsCmd(ctx));
  return cmd;
}

}  // namespace tb
