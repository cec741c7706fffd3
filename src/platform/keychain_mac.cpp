// The keychain on macOS: generic passwords in the user's login keychain through
// Keychain Services (SecItem), the Keyring's service, account the store domain.
// Link with -framework Security -framework CoreFoundation.
#if defined(__APPLE__)

#include <CoreFoundation/CoreFoundation.h>
#include <Security/Security.h>

#include "base/format.hpp"
#include "platform/keychain.hpp"

namespace tb::credstore {

namespace {

// Owns one CoreFoundation reference.
struct CF {
  CFTypeRef ref = nullptr;
  // Holds one reference from a Create or Copy call and releases it exactly once: copying is
  // deleted, and a null ref (a create that failed) releases nothing.
  explicit CF(CFTypeRef r) : ref(r) {}
  ~CF() {
    if (ref) CFRelease(ref);
  }
  CF(const CF&) = delete;
  CF& operator=(const CF&) = delete;
};

// Returns a new reference the caller owns, reading the bytes as UTF-8; the result can be null for
// bytes that are not valid UTF-8, which checkText rules out for store names before they reach
// here.
CFStringRef cfString(std::string_view s) {
  return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(s.data()),
                                 static_cast<CFIndex>(s.size()), kCFStringEncodingUTF8, false);
}

// The message starts as the numeric status and is replaced by the system's text only when that
// text exists and converts into the 512-byte buffer; CFStringGetCString fails on a longer text,
// leaving the numeric form.
Error osError(OSStatus status) {
  CF text(SecCopyErrorMessageString(status, nullptr));
  std::string msg = sprintf("keychain error %d", static_cast<int>(status));
  if (text.ref) {
    char buf[512];
    if (CFStringGetCString(static_cast<CFStringRef>(text.ref), buf, sizeof buf, kCFStringEncodingUTF8)) {
      msg = buf;
    }
  }
  // This status is treated as a locked keychain and gets the same unlock advice as the Linux
  // backend, whatever the system's text says.
  if (status == errSecInteractionNotAllowed) {
    return Error("the keychain is locked; unlock it (for example by logging in) and try again");
  }
  return errorf("the keychain failed: %s", msg);
}

// A query for the entry of `account` under `serviceName`.
CFMutableDictionaryRef query(std::string_view serviceName, CFStringRef account) {
  // The caller owns the returned dictionary; its callbacks retain every value, so `service` can
  // release its own reference at the end of this function while the dictionary keeps the string
  // alive.
  CFMutableDictionaryRef q = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                       &kCFTypeDictionaryValueCallBacks);
  CF service(cfString(serviceName));
  CFDictionarySetValue(q, kSecClass, kSecClassGenericPassword);
  CFDictionarySetValue(q, kSecAttrService, service.ref);
  CFDictionarySetValue(q, kSecAttrAccount, account);
  return q;
}

}  // namespace

Result<std::string> Keyring::Get(std::string_view store) {
  if (Status st = detail::checkText("store name", store); !st) return fail(st.error());
  CF account(cfString(store));
  CF q(query(service_, static_cast<CFStringRef>(account.ref)));
  // CF stores a const CFTypeRef, so const is cast away to add keys to the very dictionary `q` owns
  // and will release.
  auto* dict = static_cast<CFMutableDictionaryRef>(const_cast<void*>(q.ref));
  // Ask for the password bytes, and for one match only, so `out` is a single CFData rather than an
  // array.
  CFDictionarySetValue(dict, kSecReturnData, kCFBooleanTrue);
  CFDictionarySetValue(dict, kSecMatchLimit, kSecMatchLimitOne);
  CFTypeRef out = nullptr;
  // On success `out` holds a new reference, which `data` takes over just below.
  OSStatus status = SecItemCopyMatching(dict, &out);
  if (status == errSecItemNotFound) return fail(ErrNoCredential);
  if (status != errSecSuccess) return fail(osError(status));
  CF data(out);
  auto* bytes = static_cast<CFDataRef>(data.ref);
  // The bytes are copied as stored, with no UTF-8 check, since an entry may have been filed by
  // another program.
  return std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(bytes)),
                     static_cast<size_t>(CFDataGetLength(bytes)));
}

// Updating first and adding only on errSecItemNotFound replaces an earlier key in place, since
// SecItemAdd refuses an entry that already exists.
Status Keyring::Set(std::string_view store, std::string_view key) {
  if (Status st = detail::checkText("store name", store); !st) return st;
  CF account(cfString(store));
  CF secret(CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(key.data()), static_cast<CFIndex>(key.size())));
  CF q(query(service_, static_cast<CFStringRef>(account.ref)));
  auto* dict = static_cast<CFMutableDictionaryRef>(const_cast<void*>(q.ref));
  CF change(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  auto* changeDict = static_cast<CFMutableDictionaryRef>(const_cast<void*>(change.ref));
  CFDictionarySetValue(changeDict, kSecValueData, secret.ref);
  OSStatus status = SecItemUpdate(dict, changeDict);
  if (status == errSecItemNotFound) {
    // An add takes the data in the query itself, which already names the class, service and
    // account.
    CFDictionarySetValue(dict, kSecValueData, secret.ref);
    status = SecItemAdd(dict, nullptr);
  }
  if (status != errSecSuccess) return fail(osError(status));
  return {};
}

Status Keyring::Delete(std::string_view store) {
  if (Status st = detail::checkText("store name", store); !st) return st;
  CF account(cfString(store));
  CF q(query(service_, static_cast<CFStringRef>(account.ref)));
  OSStatus status = SecItemDelete(static_cast<CFDictionaryRef>(q.ref));
  // A missing entry counts as removed, as the Store contract asks.
  if (status != errSecSuccess && status != errSecItemNotFound) return fail(osError(status));
  return {};
}

}  // namespace tb::credstore

#endif
