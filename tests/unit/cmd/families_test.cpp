// The top-level commands are registered by name and summary and built on first need:
// what help and completion show before a family is built must be what its
// constructor gives it.
#include <gtest/gtest.h>

#include "cli/command.hpp"
#include "cmd/root.hpp"
#include "fakes/context.hpp"

namespace tb {
namespace {

TEST(Families, RegistrationMatchesEachConstructorAndHelpIsTheSame) {
  fakes::FakeContext ctx;
  auto root = NewRoot(ctx);
  std::ostringstream sink;
  ASSERT_TRUE(cli::execute(*root, {"--help"}, sink));  // adds help and completion
  const std::string before = cli::helpText(*root);
  int lazy = 0;
  for (const auto& slot : root->children()) {
    if (!slot->lazy()) continue;
    lazy++;
    const std::string use = slot->use, shortHelp = slot->shortHelp;
    const std::vector<std::string> aliases = slot->aliases;
    cli::Command* child = root->materialize(slot.get());
    EXPECT_EQ(child, slot.get());
    EXPECT_FALSE(child->lazy());
    EXPECT_EQ(child->use, use);
    EXPECT_EQ(child->aliases, aliases) << use;
    EXPECT_EQ(child->shortHelp, shortHelp) << use;
    EXPECT_EQ(child->parent(), root.get());
    for (const auto& grand : child->children()) EXPECT_EQ(grand->parent(), child);
  }
  EXPECT_GT(lazy, 10);
  EXPECT_EQ(cli::helpText(*root), before);
}

TEST(Families, OnlyTheFamilyReachedIsBuilt) {
  fakes::FakeContext ctx;
  auto root = NewRoot(ctx);
  ASSERT_TRUE(cli::execute(*root, {"version"}, ctx.output));
  EXPECT_TRUE(ctx.outText().starts_with("tamborel 0.3.0")) << ctx.outText();
  for (const auto& child : root->children()) {
    if (child->name() == "version" || child->name() == "help" || child->name() == "completion") continue;
    EXPECT_TRUE(child->lazy()) << child->name();
  }
  // A subcommand of a lazy family is reached through it, with its help flag.
  std::ostringstream out;
  ASSERT_TRUE(cli::execute(*root, {"env", "pull", "--help"}, out));
  EXPECT_NE(out.str().find("Usage:\n  tamborel env pull [flags]"), std::string::npos) << out.str();
}

}  // namespace
}  // namespace tb
