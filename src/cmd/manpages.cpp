// `__manpages DIR`, hidden: writes the manual pages of the whole command tree into DIR.
// The build runs it on the program it just linked, so the pages come from the same
// texts as --help and cannot drift from them.
#include "base/files.hpp"
#include "base/path.hpp"
#include "cmd/commands.hpp"
#include "config/defaults.hpp"

namespace tb {

namespace {

// What every page says of the program as a whole.
cli::ManInfo programInfo() {
  cli::ManInfo info;
  // The source line names the program's own Version, so every page shows the build it came from.
  info.source = sprintf("tamborel %s", Version);
  info.manual = "Tamborel Manual";
  // These sections are shared by every page; the exit codes listed run from 0 to 5.
  info.sections = {
      {"EXIT STATUS",
       {
           {"0", "The command did what was asked."},
           {"1", "Any other failure: a request failed, a file could not be read or written, a check found "
                 "problems (the report was printed already), the command line named a command or flag that "
                 "does not exist."},
           {"2", "The command was used wrongly: a missing or bad argument, flags that conflict, no store set, "
                 "a profile that no settings file defines, --json on a live stream."},
           {"3", "The API key was rejected, or no key is stored for the store."},
           {"4", "The resource changed since you read it: pull, look at the difference, and try again."},
           {"5", "Not found."},
       }},
      {"ENVIRONMENT",
       {
           {"TAMBOREL_STORE", "The store to act on, unless --store names one."},
           {"TAMBOREL_API", "The API base URL, unless --api names one."},
           {"TAMBOREL_TOKEN",
            "The API key. When set and not empty it is used as it stands and the keychain is not read."},
           {"TAMBOREL_DOCS_URL", sprintf("The documentation site (default %s), for docs and open.", DocsBase)},
           {"TAMBOREL_DOWNLOADS_URL",
            sprintf("The downloads site (default %s), for status and open downloads.", DownloadsBase)},
           {"EDITOR, VISUAL", "The editor that config --edit starts, EDITOR first."},
           {"BROWSER",
            "Commands that open a web page start the browsers it names (a colon-separated list, %s standing "
            "for the address), else xdg-open."},
           {"XDG_CONFIG_HOME, HOME", "Where the global settings file is found (see FILES)."},
           {"NO_COLOR, TERM",
            "A command that works through many items shows a live progress line on standard error when that "
            "is a terminal; not when NO_COLOR is set to any value but the empty one, nor when TERM is dumb, "
            "nor with --json."},
       }},
      {"FILES",
       {
           {".tamborel.json",
            "The project settings (store, api, profiles) in the current directory; parent directories are "
            "not searched."},
           {"$XDG_CONFIG_HOME/tamborel/config.json",
            "The global settings, ~/.config/tamborel/config.json when XDG_CONFIG_HOME is not set; written "
            "with permissions 0600."},
           {"Secret Service, service tamborel-cli",
            "API keys, one per store, filed by login and removed by logout; never written to a file."},
       }},
  };
  return info;
}

}  // namespace

void addManPagesCmd(cli::Command& root) {
  // The command is registered lazily: the factory builds the real command only when it is needed.
  // Both lambdas capture `root` by reference, so the root command must outlive them.
  cli::Command& placeholder = root.addLazy("__manpages DIR", {}, "Write the manual pages into DIR", [&root] {
    auto cmd = std::make_unique<cli::Command>("__manpages DIR", "Write the manual pages into DIR");
    cmd->hidden = true;
    cmd->instant = true;
    // Exactly one argument, the target directory.
    cmd->args = cli::ExactArgs(1);
    cmd->run = [&root](cli::Command&, const cli::Args& args) -> Status {
      const std::string& dir = args[0];
      // Creates DIR and any missing parents with mode 0755; a failure here stops before any page
      // is written.
      if (Status st = mkdirAll(dir, 0755); !st) return st;
      // Pages come from the command tree under `root` as it stands when this runs, so every
      // command registered by then gets a page.
      for (const cli::ManPage& page : cli::manPages(root, programInfo())) {
        std::string path = joinPath(dir, page.file);
        // Each page is written with mode 0644; the first failing write returns its status, and
        // pages already written stay in place.
        if (Status st = writeOutput(path, path, page.text, 0644); !st) return st;
      }
      return {};
    };
    return cmd;
  });
  // The placeholder is hidden as well, so the command stays out of help both before and after the
  // lazy build.
  placeholder.hidden = true;
}

}  // namespace tb
