// Command nodes, flag sets, flag lookup through the tree, and the argument rules.
#include <algorithm>

#include "base/time.hpp"
#include "cli/command.hpp"

namespace tb::cli {

// ---- flag sets -------------------------------------------------------------------

Flag& FlagSet::add(std::string name, char shorthand, FlagKind kind, std::string usage,
                   std::string defText) {
  // Each flag is kept behind its own unique_ptr, so the reference returned here stays valid as
  // flags_ grows.
  auto f = std::make_unique<Flag>();
  f->name = std::move(name);
  f->shorthand = shorthand;
  f->kind = kind;
  f->usage = std::move(usage);
  f->defText = std::move(defText);
  flags_.push_back(std::move(f));
  return *flags_.back();
}

Flag& FlagSet::addBool(std::string name, char shorthand, bool def, std::string usage) {
  // defText holds the default as it appears in help, such as "true" or "false". The typed value
  // starts equal to that default.
  Flag& f = add(std::move(name), shorthand, FlagKind::Bool, std::move(usage), def ? "true" : "false");
  f.boolValue = def;
  return f;
}

Flag& FlagSet::addString(std::string name, char shorthand, std::string def, std::string usage) {
  Flag& f = add(std::move(name), shorthand, FlagKind::String, std::move(usage), def);
  f.stringValue = std::move(def);
  return f;
}

Flag& FlagSet::addInt(std::string name, char shorthand, int64_t def, std::string usage) {
  Flag& f = add(std::move(name), shorthand, FlagKind::Int, std::move(usage), std::to_string(def));
  f.intValue = def;
  return f;
}

Flag& FlagSet::addDuration(std::string name, char shorthand, Duration def, std::string usage) {
  Flag& f = add(std::move(name), shorthand, FlagKind::Duration, std::move(usage), formatDuration(def));
  f.durationValue = def;
  return f;
}

Flag& FlagSet::addStringArray(std::string name, char shorthand, std::string usage) {
  // List flags get only the help text "[]". Their listValue starts empty.
  return add(std::move(name), shorthand, FlagKind::StringArray, std::move(usage), "[]");
}

Flag& FlagSet::addStringSlice(std::string name, char shorthand, std::string usage) {
  return add(std::move(name), shorthand, FlagKind::StringSlice, std::move(usage), "[]");
}

Flag* FlagSet::lookup(std::string_view name) {
  for (auto& f : flags_) {
    // The search is linear and returns the first flag with this name, so a later duplicate is
    // never found.
    if (f->name == name) return f.get();
  }
  return nullptr;
}

const Flag* FlagSet::lookup(std::string_view name) const {
  return const_cast<FlagSet*>(this)->lookup(name);
}

Flag* FlagSet::lookupShort(char c) {
  // Shorthand 0 means the flag has none, so a 0 query must not match those flags.
  if (c == 0) return nullptr;
  for (auto& f : flags_) {
    if (f->shorthand == c) return f.get();
  }
  return nullptr;
}

const Flag* FlagSet::lookupShort(char c) const { return const_cast<FlagSet*>(this)->lookupShort(c); }

// ---- commands --------------------------------------------------------------------

Command& Command::add(std::unique_ptr<Command> child) {
  // The parent link is what findFlag, root and commandPath walk upward through.
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

// The child is a placeholder carrying only use, aliases and help until materialize runs its
// factory.
Command& Command::addLazy(std::string use, std::vector<std::string> aliases, std::string shortHelp, Factory make) {
  auto child = std::make_unique<Command>(std::move(use), std::move(shortHelp));
  child->aliases = std::move(aliases);
  child->factory_ = std::move(make);
  return add(std::move(child));
}

// The built vector runs parallel to list: slot i caches the command made from registration i.
struct Command::Registered {
  std::span<const Registration> list;
  Maker make;
  size_t at;  // where the list stands among the children
  std::vector<std::unique_ptr<Command>> built;
};

Command::Command() = default;
Command::Command(std::string use, std::string shortHelp) : use(std::move(use)), shortHelp(std::move(shortHelp)) {}
Command::~Command() = default;

void Command::addRegistered(std::span<const Registration> list, Maker make) {
  // A second registration list first turns the earlier one into ordinary children, so the earlier
  // list is not lost when registered_ is replaced.
  if (registered_) listRegistered();
  registered_ = std::make_unique<Registered>(Registered{list, std::move(make), children_.size(), {}});
  registered_->built.resize(list.size());
}

Command* Command::registeredChild(std::string_view word, bool* built) {
  if (built != nullptr) *built = false;
  if (!registered_) return nullptr;
  for (size_t i = 0; i < registered_->list.size(); ++i) {
    const Registration& r = registered_->list[i];
    std::string_view use = r.use;
    // A word matches the first word of use (for example, "get <id>" matches "get") or any alias
    // exactly.
    bool match = use.substr(0, use.find(' ')) == word;
    for (const char* alias : r.aliases) match = match || word == alias;
    if (!match) continue;
    std::unique_ptr<Command>& slot = registered_->built[i];
    if (!slot) {
      // The command is built on first use and cached. If the maker returns null, nullptr is
      // returned and the slot stays empty, so the next lookup tries again.
      slot = registered_->make(i);
      if (!slot) return nullptr;
      slot->parent_ = this;
      if (built != nullptr) *built = true;
    }
    return slot.get();
  }
  return nullptr;
}

void Command::listRegistered() const {
  // Moving registered_ out means registeredChild finds nothing afterwards. From then on, the
  // registrations exist only as children.
  std::unique_ptr<Registered> reg = std::move(registered_);
  std::vector<std::unique_ptr<Command>> listed;
  listed.reserve(reg->list.size());
  auto* self = const_cast<Command*>(this);
  for (size_t i = 0; i < reg->list.size(); ++i) {
    // Commands already built are moved in as they are. The rest become placeholders whose factory
    // calls the maker with the same index.
    if (reg->built[i]) {
      listed.push_back(std::move(reg->built[i]));
      continue;
    }
    const Registration& r = reg->list[i];
    auto child = std::make_unique<Command>(r.use, r.shortHelp);
    child->aliases.assign(r.aliases.begin(), r.aliases.end());
    child->factory_ = [make = reg->make, i] { return make(i); };
    child->parent_ = self;
    listed.push_back(std::move(child));
  }
  // The list is inserted where children_ ended when it was registered. The position is clamped in
  // case children_ has since shrunk.
  auto at = children_.begin() + static_cast<std::ptrdiff_t>(std::min(reg->at, children_.size()));
  children_.insert(at, std::make_move_iterator(listed.begin()), std::make_move_iterator(listed.end()));
}

Command* Command::materialize(Command* child) {
  for (auto& slot : children_) {
    if (slot.get() != child) continue;
    // A child without a factory is already a real command and is returned unchanged.
    if (!child->factory_) return child;
    // The built node replaces the placeholder whole: handlers that captured a pointer
    // to the node their constructor made keep pointing at the live one.
    std::unique_ptr<Command> built = child->factory_();
    // If the factory yields nothing, the placeholder stays in place and is returned.
    if (!built) return child;
    built->parent_ = this;
    slot = std::move(built);
    return slot.get();
  }
  return child;
}

Command* Command::root() {
  Command* c = this;
  while (c->parent_ != nullptr) c = c->parent_;
  return c;
}

std::string Command::name() const {
  size_t sp = use.find(' ');
  // The name is the first word of use, or all of use when it has no space.
  return sp == std::string::npos ? use : use.substr(0, sp);
}

std::string Command::commandPath() const {
  // The root's name comes first and each level is joined by a single space.
  return parent_ == nullptr ? name() : parent_->commandPath() + " " + name();
}

// Lookup order: the command's own flags, its persistent flags, then the persistent
// flags of each ancestor, nearest first; a nearer flag shadows a farther one.
Flag* Command::findFlag(std::string_view name) {
  if (Flag* f = local_.lookup(name)) return f;
  // The loop starts at this command, so its own persistent flags come after its local ones but
  // before any ancestor's.
  for (Command* c = this; c != nullptr; c = c->parent_) {
    if (Flag* f = c->persistent_.lookup(name)) return f;
  }
  return nullptr;
}

const Flag* Command::findFlag(std::string_view name) const {
  return const_cast<Command*>(this)->findFlag(name);
}

Flag* Command::findShorthand(char ch) {
  // Shorthands follow the same order as names: local, then persistent from this command upward.
  if (Flag* f = local_.lookupShort(ch)) return f;
  for (Command* c = this; c != nullptr; c = c->parent_) {
    if (Flag* f = c->persistent_.lookupShort(ch)) return f;
  }
  return nullptr;
}

const Flag* Command::findShorthand(char ch) const { return const_cast<Command*>(this)->findShorthand(ch); }

bool Command::getBool(std::string_view name) const {
  const Flag* f = findFlag(name);
  // An unknown name is not an error. The getters return false, an empty value or zero instead.
  return f != nullptr && f->boolValue;
}

std::string Command::getString(std::string_view name) const {
  const Flag* f = findFlag(name);
  return f != nullptr ? f->stringValue : std::string();
}

int64_t Command::getInt(std::string_view name) const {
  const Flag* f = findFlag(name);
  return f != nullptr ? f->intValue : 0;
}

Duration Command::getDuration(std::string_view name) const {
  const Flag* f = findFlag(name);
  return f != nullptr ? f->durationValue : Duration{};
}

std::vector<std::string> Command::getStrings(std::string_view name) const {
  const Flag* f = findFlag(name);
  return f != nullptr ? f->listValue : std::vector<std::string>();
}

bool Command::changed(std::string_view name) const {
  const Flag* f = findFlag(name);
  return f != nullptr && f->changed;
}

// ---- argument rules ----------------------------------------------------------------

ArgsRule NoArgs() {
  return [](const Command& cmd, const Args& args) -> Status {
    // The first extra argument is reported as an unknown subcommand of this command's path.
    if (args.empty()) return {};
    return fail(sprintf("unknown command %q for %q", args[0], cmd.commandPath()));
  };
}

ArgsRule ArbitraryArgs() {
  return [](const Command&, const Args&) -> Status { return {}; };
}

ArgsRule ExactArgs(int n) {
  return [n](const Command&, const Args& args) -> Status {
    // std::cmp_equal compares the unsigned size with the signed n without conversion surprises, so
    // a negative n never matches.
    if (std::cmp_equal(args.size(), n)) return {};
    return fail(sprintf("accepts %d arg(s), received %d", n, args.size()));
  };
}

ArgsRule MaximumNArgs(int n) {
  return [n](const Command&, const Args& args) -> Status {
    if (std::cmp_less_equal(args.size(), n)) return {};
    return fail(sprintf("accepts at most %d arg(s), received %d", n, args.size()));
  };
}

ArgsRule MinimumNArgs(int n) {
  return [n](const Command&, const Args& args) -> Status {
    if (std::cmp_greater_equal(args.size(), n)) return {};
    return fail(sprintf("requires at least %d arg(s), only received %d", n, args.size()));
  };
}

ArgsRule RangeArgs(int lo, int hi) {
  return [lo, hi](const Command&, const Args& args) -> Status {
    // Both bounds are inclusive. When lo is greater than hi, every count fails.
    if (std::cmp_greater_equal(args.size(), lo) && std::cmp_less_equal(args.size(), hi)) return {};
    return fail(sprintf("accepts between %d and %d arg(s), received %d", lo, hi, args.size()));
  };
}

}  // namespace tb::cli
