// The `seo` group: the store's meta overrides, audited or listed.
#include "cmd/seo/seo.hpp"

#include "cmd/commands.hpp"

namespace tb {

std::unique_ptr<cli::Command> newSEOCmd(Context& ctx) {
  auto seo = std::make_unique<cli::Command>("seo", "Inspect the store's meta overrides");
  seo->add(newSEOAuditCmd(ctx));
  seo->add(newSEOListCmd(ctx));
  return seo;
}

}  // namespace tb
