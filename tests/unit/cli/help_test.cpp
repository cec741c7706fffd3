#include <gtest/gtest.h>

#include "unit/cli/tree.hpp"

namespace tb::cli {
namespace {

using testing::Tree;

std::string help(const Args& argv) {
  Tree t;
  auto st = t.run(argv);
  EXPECT_TRUE(st.has_value());
  return t.out.str();
}

TEST(Help, RootListsAvailableCommandsSortedAndItsOwnFlags) {
  EXPECT_EQ(help({"--help"}),
            "Work with an app\n"
            "\n"
            "Usage:\n"
            "  app [command]\n"
            "\n"
            "Available Commands:\n"
            "  api         Send a request\n"
            "  completion  Generate the autocompletion script for the specified shell\n"
            "  help        Help about any command\n"
            "  theme       Work with the theme\n"
            "  version     Print the version\n"
            "\n"
            "Flags:\n"
            "  -h, --help             help for app\n"
            "  -j, --json             emit JSON\n"
            "      --profile string   named account\n"
            "  -s, --store string     store domain\n"
            "  -v, --version          version for app\n"
            "\n"
            "Use \"app [command] --help\" for more information about a command.\n");
}

TEST(Help, GroupShowsAliasesAndLeafListsInheritedFlagsAsGlobal) {
  EXPECT_EQ(help({"help", "th"}),
            "Work with the theme\n"
            "\n"
            "Usage:\n"
            "  app theme [command]\n"
            "\n"
            "Aliases:\n"
            "  theme, th\n"
            "\n"
            "Available Commands:\n"
            "  pull        Pull the theme\n"
            "  push        Push the theme\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for theme\n"
            "\n"
            "Global Flags:\n"
            "  -j, --json             emit JSON\n"
            "      --profile string   named account\n"
            "  -s, --store string     store domain\n"
            "\n"
            "Use \"app theme [command] --help\" for more information about a command.\n");
  EXPECT_EQ(help({"theme", "push", "-h"}),
            "Push the theme\n"
            "\n"
            "Usage:\n"
            "  app theme push [dir] [flags]\n"
            "\n"
            "Flags:\n"
            "  -f, --force               push even when the server moved\n"
            "  -h, --help                help for push\n"
            "      --interval duration   how often to poll (default 2s)\n"
            "  -n, --limit int           at most this many\n"
            "      --only glob           push only this glob\n"
            "  -t, --tags strings        tags to set\n"
            "\n"
            "Global Flags:\n"
            "  -j, --json             emit JSON\n"
            "      --profile string   named account\n"
            "  -s, --store string     store domain\n");
}

TEST(Help, LongTextDefaultsAndMultiLineUsages) {
  Command root("tool", "Short");
  root.longHelp = "Long text.\n\nSecond paragraph.\n\n";
  root.example = "  tool --name x";
  root.flags().addString("name", 0, "bob", "who to greet");
  root.flags().addBool("loud", 0, true, "shout\nreally loud");
  root.flags().addString("secret", 0, "", "not shown").hidden = true;
  root.run = [](Command&, const Args&) -> Status { return {}; };
  std::ostringstream out;
  ASSERT_TRUE(execute(root, {"--help"}, out));
  EXPECT_EQ(out.str(),
            "Long text.\n"
            "\n"
            "Second paragraph.\n"
            "\n"
            "Usage:\n"
            "  tool [flags]\n"
            "\n"
            "Examples:\n"
            "  tool --name x\n"
            "\n"
            "Flags:\n"
            "  -h, --help          help for tool\n"
            "      --loud          shout\n"
            "                      really loud (default true)\n"
            "      --name string   who to greet (default \"bob\")\n");
}

}  // namespace
}  // namespace tb::cli
