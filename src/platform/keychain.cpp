// The parts of the keychain every backend shares, and the Linux backend: the
// freedesktop Secret Service through libsecret, loaded with dlopen on first use.
#include "platform/keychain.hpp"

#include <memory>
#include <mutex>

#include "base/format.hpp"

namespace tb {
const Error ErrNoCredential("no credential stored for this store");
}  // namespace tb

namespace tb::credstore {

const Error ErrNoKeychain("no keychain on this machine");

Store& systemKeychain(std::string_view service, const CancelContext& cancel) {
  static Keyring keyring(std::string(service), cancel);
  return keyring;
}

namespace detail {

Status checkText(std::string_view what, std::string_view s) {
  if (s.find('\0') != std::string_view::npos) {
    return fail(tb::sprintf("the %s contains a NUL byte, which the keychain cannot hold", what));
  }
  for (size_t i = 0, width = 1; i < s.size(); i += width) {
    if (decodeRune(s.substr(i), width) == 0xFFFD && width == 1) {
      return fail(tb::sprintf("the %s is not valid UTF-8 text, which the keychain needs", what));
    }
  }
  return {};
}

Error noKeychain(std::string_view why) {
  return errorf("%w (%s); set TAMBOREL_TOKEN instead", ErrNoKeychain, why);
}

const Error ErrCallCancelled("the keychain call was cancelled");

Error secretServiceError(std::string_view domain, int code, std::string_view message) {
  // glib's GIOErrorEnum, GDBusError and libsecret's SecretError codes used below.
  constexpr int kIOCancelled = 19, kIOTimedOut = 24;
  constexpr int kDBusServiceUnknown = 2, kDBusNameHasNoOwner = 3, kDBusNoReply = 4, kDBusTimeout = 12,
                kDBusTimedOut = 20;
  constexpr int kSecretIsLocked = 2;
  auto locked = [] {
    return Error("the keychain is locked; unlock it (for example by logging in to your desktop session) "
                 "and try again");
  };
  if (domain == "g-io-error-quark") {
    if (code == kIOCancelled) return ErrCallCancelled;
    if (code == kIOTimedOut) return errorf("the keychain did not answer: %s", message);
    // Every other I/O failure here is the session bus itself being out of reach.
    return noKeychain(tb::sprintf("could not reach the D-Bus session bus: %s", message));
  }
  if (domain == "g-dbus-error-quark") {
    if (code == kDBusServiceUnknown || code == kDBusNameHasNoOwner) {
      return noKeychain("no Secret Service is running");
    }
    if (code == kDBusNoReply || code == kDBusTimeout || code == kDBusTimedOut) {
      return errorf("the keychain did not answer: %s", message);
    }
  }
  if (domain == "secret-error" && code == kSecretIsLocked) return locked();
  if (message.find("org.freedesktop.secrets was not provided") != std::string_view::npos) {
    return noKeychain("no Secret Service is running");
  }
  if (message.find("locked") != std::string_view::npos) return locked();
  return errorf("the Secret Service failed: %s", message);
}

}  // namespace detail
}  // namespace tb::credstore

#if defined(__linux__) || defined(__FreeBSD__) || defined(__OpenBSD__) || defined(__NetBSD__)

#include <dlfcn.h>

#include <condition_variable>
#include <optional>
#include <thread>

namespace tb::credstore {

namespace {

// The parts of glib and libsecret's ABI that are used here, declared locally so that
// building needs no development headers.
using gboolean = int;
using gchar = char;
using GQuark = uint32_t;
struct GError {
  GQuark domain;
  int code;
  gchar* message;
};
struct GCancellable;

enum SecretSchemaAttributeType { SECRET_SCHEMA_ATTRIBUTE_STRING = 0 };
enum SecretSchemaFlags { SECRET_SCHEMA_NONE = 0, SECRET_SCHEMA_DONT_MATCH_NAME = 1 << 1 };
struct SecretSchemaAttribute {
  const gchar* name;
  SecretSchemaAttributeType type;
};
struct SecretSchema {
  const gchar* name;
  SecretSchemaFlags flags;
  SecretSchemaAttribute attributes[32];
  int reserved;
  void* reserved1;
  void* reserved2;
  void* reserved3;
  void* reserved4;
  void* reserved5;
  void* reserved6;
  void* reserved7;
};

// Items are matched by their two attributes only (not by the schema name), so an
// entry filed by another Secret Service client under the same service and account,
// for example `secret-tool store service <service> account <store>`, is the same
// entry.
const SecretSchema kSchema = {
    "com.tamborel.cli.ApiKey",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}},
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

struct Lib {
  gboolean (*store_sync)(const SecretSchema*, const gchar* collection, const gchar* label,
                         const gchar* password, GCancellable*, GError**, ...);
  gchar* (*lookup_sync)(const SecretSchema*, GCancellable*, GError**, ...);
  gboolean (*clear_sync)(const SecretSchema*, GCancellable*, GError**, ...);
  void (*password_free)(gchar*);
  void (*error_free)(GError*);
  const gchar* (*quark_to_string)(GQuark);
  GCancellable* (*cancellable_new)();
  void (*cancellable_cancel)(GCancellable*);
  void* (*object_ref)(void*);
  void (*object_unref)(void*);
};

template <class F>
bool bind(void* handle, const char* name, F& fn) {
  fn = reinterpret_cast<F>(dlsym(handle, name));
  return fn != nullptr;
}

// libsecret and the glib functions it brings with it, loaded once per process and
// kept loaded (a detached call may still be running in it).
Result<const Lib*> loadLib() {
  static const Result<const Lib*> lib = []() -> Result<const Lib*> {
    void* h = dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!h) return fail(detail::noKeychain("libsecret-1.so.0 is not installed"));
    static Lib l;
    bool ok = bind(h, "secret_password_store_sync", l.store_sync) &&
              bind(h, "secret_password_lookup_sync", l.lookup_sync) &&
              bind(h, "secret_password_clear_sync", l.clear_sync) &&
              bind(h, "secret_password_free", l.password_free) && bind(h, "g_error_free", l.error_free) &&
              bind(h, "g_quark_to_string", l.quark_to_string) &&
              bind(h, "g_cancellable_new", l.cancellable_new) &&
              bind(h, "g_cancellable_cancel", l.cancellable_cancel) &&
              bind(h, "g_object_ref", l.object_ref) && bind(h, "g_object_unref", l.object_unref);
    if (!ok) return fail(detail::noKeychain("libsecret-1.so.0 lacks the functions this tool needs"));
    return &l;
  }();
  return lib;
}

// Takes ownership of a GError and turns it into an Error.
Error fromGError(const Lib& lib, GError* e) {
  const char* domain = lib.quark_to_string(e->domain);
  Error out = detail::secretServiceError(domain ? domain : "", e->code, e->message ? e->message : "");
  lib.error_free(e);
  return out;
}

// Runs one libsecret call on a worker thread and waits for it, at most `timeout` and
// no longer than the context lives. A call that does not answer is cancelled through
// its GCancellable and, if even that goes unheard, left to finish on its own.
template <class T>
Result<T> bounded(const Lib& lib, const CancelContext& cancel, std::chrono::milliseconds timeout,
                  std::function<Result<T>(GCancellable*)> call) {
  struct Shared {
    std::mutex m;
    std::condition_variable cv;
    std::optional<Result<T>> result;
    bool interrupted = false;
  };
  auto shared = std::make_shared<Shared>();
  GCancellable* gc = lib.cancellable_new();
  lib.object_ref(gc);  // one reference for the worker, one for this waiter
  const Lib* l = &lib;
  std::thread worker([shared, gc, l, call = std::move(call)] {
    Result<T> r = call(gc);
    l->object_unref(gc);
    std::lock_guard lock(shared->m);
    shared->result.emplace(std::move(r));
    shared->cv.notify_all();
  });
  uint64_t hook = cancel.onDone([shared] {
    std::lock_guard lock(shared->m);
    shared->interrupted = true;
    shared->cv.notify_all();
  });

  std::unique_lock lock(shared->m);
  shared->cv.wait_for(lock, timeout, [&] { return shared->result || shared->interrupted; });
  if (!shared->result) {
    // Ask the call to stop, and give it a moment to do so.
    lib.cancellable_cancel(gc);
    shared->cv.wait_for(lock, std::chrono::seconds(1), [&] { return shared->result.has_value(); });
  }
  std::optional<Result<T>> result = std::move(shared->result);
  lock.unlock();
  cancel.removeOnDone(hook);
  lib.object_unref(gc);
  if (result) {
    worker.join();
  } else {
    worker.detach();
  }
  // An answer that came in the grace period still counts, unless it only says that
  // the call was cancelled.
  if (result && (result->has_value() || !result->error().is(detail::ErrCallCancelled))) {
    return std::move(*result);
  }
  if (std::optional<Error> ce = cancel.err()) return fail(*ce);
  return fail(tb::sprintf("the keychain did not answer within %v", Duration(timeout)));
}

}  // namespace

Result<std::string> Keyring::Get(std::string_view store) {
  if (Status st = detail::checkText("store name", store); !st) return fail(st.error());
  Result<const Lib*> lib = loadLib();
  if (!lib) return fail(lib.error());
  std::string account(store);
  return bounded<std::string>(**lib, cancel_, timeout_, [api = *lib, service = service_, account](GCancellable* gc) -> Result<std::string> {
    GError* err = nullptr;
    gchar* pw = api->lookup_sync(&kSchema, gc, &err, "service", service.c_str(), "account",
                                 account.c_str(), static_cast<char*>(nullptr));
    if (err) {
      if (pw) api->password_free(pw);
      return fail(fromGError(*api, err));
    }
    if (!pw) return fail(ErrNoCredential);
    std::string key(pw);
    api->password_free(pw);
    return key;
  });
}

Status Keyring::Set(std::string_view store, std::string_view key) {
  if (Status st = detail::checkText("store name", store); !st) return st;
  if (Status st = detail::checkText("api key", key); !st) return st;
  Result<const Lib*> lib = loadLib();
  if (!lib) return fail(lib.error());
  std::string account(store);
  std::string secret(key);
  std::string label = tb::sprintf("Tamborel API key for %s", store);
  Result<bool> r = bounded<bool>(**lib, cancel_, timeout_, [api = *lib, service = service_, account, secret, label](GCancellable* gc) -> Result<bool> {
    GError* err = nullptr;
    gboolean ok = api->store_sync(&kSchema, nullptr, label.c_str(), secret.c_str(), gc, &err, "service",
                                  service.c_str(), "account", account.c_str(), static_cast<char*>(nullptr));
    if (err) return fail(fromGError(*api, err));
    if (!ok) return fail("the Secret Service refused to file the key");
    return true;
  });
  if (!r) return fail(r.error());
  return {};
}

Status Keyring::Delete(std::string_view store) {
  if (Status st = detail::checkText("store name", store); !st) return st;
  Result<const Lib*> lib = loadLib();
  if (!lib) return fail(lib.error());
  std::string account(store);
  Result<bool> r = bounded<bool>(**lib, cancel_, timeout_, [api = *lib, service = service_, account](GCancellable* gc) -> Result<bool> {
    GError* err = nullptr;
    // FALSE without an error means there was nothing to remove, which is fine.
    api->clear_sync(&kSchema, gc, &err, "service", service.c_str(), "account", account.c_str(),
                    static_cast<char*>(nullptr));
    if (err) return fail(fromGError(*api, err));
    return true;
  });
  if (!r) return fail(r.error());
  return {};
}

}  // namespace tb::credstore

#endif
