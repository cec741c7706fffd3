// The credential store: API keys filed in the operating system's keychain under one
// service (the caller names it), one entry per store domain (the account). On Linux this is
// the freedesktop Secret Service through libsecret, loaded with dlopen on the first
// operation, so a command that never asks pays nothing and a machine without it only
// fails the commands that need a key from it. macOS (Keychain Services) and Windows
// (Credential Manager) backends sit beside it behind #if.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/cancel.hpp"
#include "base/error.hpp"

namespace tb {
// "no credential stored for this store": the keychain has no key for the store.
extern const Error ErrNoCredential;
}  // namespace tb

namespace tb::credstore {

// Every failure that means "there is no keychain service to talk to" wraps this,
// so callers can suggest TAMBOREL_TOKEN instead.
extern const Error ErrNoKeychain;

class Store {
 public:
  virtual ~Store() = default;
  // The key filed for `store`; ErrNoCredential when there is none.
  virtual Result<std::string> Get(std::string_view store) = 0;
  // Files `key` for `store`, replacing any earlier key.
  virtual Status Set(std::string_view store, std::string_view key) = 0;
  // Removes the key of `store`; a missing entry is not an error.
  virtual Status Delete(std::string_view store) = 0;
};

// The operating system's keychain, its entries filed under `service`. Every call is
// bounded in time: one that gets no answer within `timeout` (or whose context is
// cancelled) fails instead of hanging.
class Keyring : public Store {
 public:
  static constexpr std::chrono::seconds DefaultTimeout{15};

  explicit Keyring(std::string service, CancelContext cancel = CancelContext::background(),
                   std::chrono::milliseconds timeout = DefaultTimeout)
      : service_(std::move(service)), cancel_(std::move(cancel)), timeout_(timeout) {}

  Result<std::string> Get(std::string_view store) override;
  Status Set(std::string_view store, std::string_view key) override;
  Status Delete(std::string_view store) override;

 private:
  std::string service_;
  CancelContext cancel_;
  std::chrono::milliseconds timeout_;
};

// The process's keychain under `service`, built on first use; the first call's
// `service` and `cancel` stay (pass the command's context: it ends waits on the
// keychain early). For Context::keychain.
Store& systemKeychain(std::string_view service, const CancelContext& cancel = CancelContext::background());

// Internals shared by the backends, declared here for the tests.
namespace detail {
// Fails when `s` holds a NUL byte or is not valid UTF-8; `what` names it in the message.
Status checkText(std::string_view what, std::string_view s);
// ErrNoKeychain with the reason and the advice to set TAMBOREL_TOKEN.
Error noKeychain(std::string_view why);
// A Secret Service call that was cancelled (by the time limit or the context).
extern const Error ErrCallCancelled;
// A failure of libsecret, given as glib's error domain name, code and message, in the
// words the user sees.
Error secretServiceError(std::string_view domain, int code, std::string_view message);
}  // namespace detail

}  // namespace tb::credstore
