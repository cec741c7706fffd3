// sandbox create: a real account, its store and a secret key in one step, the key
// filed in the keychain.
#include <ostream>

#include "api/signup.hpp"
#include "base/format.hpp"
#include "base/random.hpp"
#include "cmd/commands.hpp"
#include "cmdutil/output.hpp"
#include "config/defaults.hpp"
#include "platform/keychain.hpp"

namespace tb {
namespace {

// The letters before the random part of a generated password: an upper-case letter,
// a lower-case letter and a hyphen, so that password rules asking for each class pass.
constexpr const char* PasswordPrefix = "Tb-";

// The scopes every key minted by `sandbox create` asks for; the function-local static is built on
// the first call and then handed out by reference.
const std::vector<std::string>& sandboxScopes() {
  static const std::vector<std::string> scopes = {
      "read_storefront", "write_storefront", "read_products",  "read_orders",
      "read_files",      "write_files",      "read_webhooks", "write_webhooks",
  };
  return scopes;
}


}  // namespace

// 24 random bytes as URL-safe Base64 without padding behind the prefix: 35 characters.
Result<std::string> GeneratePassword(const std::function<bool(std::span<uint8_t>)>& random) {
  // A fixed 24-byte buffer, which the callback receives as a span of exactly that size.
  uint8_t bytes[24];
  // A missing callback and one that reports failure both end here, so the password is never built
  // from an unfilled buffer; the cause is wrapped with %w so callers can match it.
  if (!random || !random(bytes)) return fail(errorf("could not generate a password: %w", Error("no secure random source")));
  std::string_view raw(reinterpret_cast<const char*>(bytes), sizeof bytes);
  // 24 bytes are eight 3-byte groups, so the encoding is exactly 32 characters whatever the
  // padding setting, and the 3-letter prefix brings it to 35.
  return std::string(PasswordPrefix) + base64Encode(raw, true, false);
}

struct SandboxOptions {
  std::string email;
  bool fromGit = false;
  std::string name;
  std::string country;
  std::string currency;
  std::string api;
};

// Steps run in this order: resolve the email, make the password, announce, sign up, file the key,
// print. The checks that need no request come before the signup call, which is the step that
// creates the account.
Status runSandboxCreate(const Context& ctx, std::ostream& w, bool asJSON, SandboxOptions o) {
  std::string email(trimASCIISpace(o.email));
  // An --email value wins; git is asked only when the trimmed flag is empty.
  if (email.empty() && o.fromGit) {
    ProgramRun run;
    run.program = "git";
    run.args = {"config", "user.email"};
    run.inheritStdin = false;
    run.captureStdout = true;
    // A context without a launcher is treated like a failed git run, so both give the same usage
    // error.
    auto got = ctx.runProgram ? ctx.runProgram(run) : ProgramResult(fail("no program launcher"));
    if (!got) {
      return fail(errorf("git config user.email is not set, so --from-git has nothing to read: %w", ErrUsage));
    }
    // Git's output ends in a newline, hence the trim; output that is all whitespace leaves the
    // email empty, and the next check rejects it.
    email = std::string(trimASCIISpace(*got));
  }
  if (email.empty()) return fail(errorf("an email is required; pass --email or --from-git: %w", ErrUsage));

  // Made before any request, so a missing random source fails before an account exists.
  auto password = GeneratePassword(ctx.random);
  if (!password) return fail(password.error());
  // Only in human mode, so JSON output stays a single document; the flush puts the line on screen
  // before the wait for signup.
  if (!asJSON) {
    *ctx.out << tb::sprintf("Creating a store for %s\n", termSafe(email));
    ctx.out->flush();
  }
  if (!ctx.http) return fail("this context has no HTTP transport");
  api::SignupRequest req{email, *password, o.name, o.country, o.currency, sandboxScopes()};
  auto made = api::Signup(ctx.cancel, ctx.http(), ctx.random, o.api, req);
  if (!made) return fail(made.error());

  bool stored = false;
  // stored stays false when there is no keychain or Set fails. The account already exists by then,
  // so this is not an error; both the message and stored_in_keychain report it.
  if (ctx.keychain) stored = bool(ctx.keychain().Set(made->storeID, made->key));

  std::string human = tb::sprintf("\nStore    %s\nEmail    %s\nPassword %s\nAPI key  %s\n", termSafe(made->storeID),
                              termSafe(made->email), made->password, termSafe(made->key));
  human += stored ? "\nThe key is in your keychain. " : "\nNo keychain on this machine, so set TAMBOREL_TOKEN yourself. ";
  human += "Write the password down: it is not shown again.\n";
  human += tb::sprintf("\n  export TAMBOREL_STORE=%s\n  tamborel theme pull\n", termSafe(made->storeID));
  json::Value doc = json::Value::object();
  doc.set("api_key", made->key);
  doc.set("email", made->email);
  doc.set("password", made->password);
  doc.set("store_id", made->storeID);
  doc.set("stored_in_keychain", stored);
  return emit(w, asJSON, human, doc);
}

std::unique_ptr<cli::Command> newSandboxCmd(Context& ctx) {
  auto group = std::make_unique<cli::Command>("sandbox", "Create a store to build against");
  group->aliases = {"store"};
  auto create = std::make_unique<cli::Command>("create", "Create a store and an API key in one step");
  create->longHelp =
      "Registers an account, creates a store, mints a secret key and stores it in your keychain, so a new "
      "machine or an automated workflow can start building immediately.\n\nTHIS IS A REAL ACCOUNT AND IT DOES "
      "NOT EXPIRE. Unlike some platforms' sandboxes there is no seven-day clock and nothing cleans it up, so "
      "treat what you create here as yours to keep or delete.";
  // No positional arguments; everything comes from flags.
  create->args = cli::NoArgs();
  create->flags().addString("email", 0, "", "email for the account");
  create->flags().addBool("from-git", 0, false, "take the email from git config user.email");
  create->flags().addString("name", 0, "My Store", "store name");
  create->flags().addString("country", 0, "US", "two-letter country code");
  create->flags().addString("currency", 0, "USD", "three-letter currency code");
  // The lambda keeps a reference to ctx, so the context must outlive the command tree.
  create->run = [&ctx](cli::Command& self, const cli::Args&) -> Status {
    SandboxOptions o;
    o.email = self.getString("email");
    o.fromGit = self.getBool("from-git");
    o.name = self.getString("name");
    o.country = self.getString("country");
    o.currency = self.getString("currency");
    // "api" is not one of this command's flags; when it is empty, DefaultAPIBase is filled in
    // here, before runSandboxCreate sees the options.
    o.api = self.getString("api");
    if (o.api.empty()) o.api = DefaultAPIBase;
    return runSandboxCreate(ctx, *ctx.out, jsonFlag(self), std::move(o));
  };
  group->add(std::move(create));
  return group;
}

}  // namespace tb
