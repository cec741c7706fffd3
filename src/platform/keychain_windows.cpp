// The keychain on Windows: generic credentials in the Credential Manager, target
// "<service>:<store>", user name the store domain, the key's bytes as the secret,
// persisted for the local machine. Link with advapi32.
#if defined(_WIN32)

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <wincred.h>

#include "base/format.hpp"
#include "platform/keychain.hpp"

namespace tb::credstore {

namespace {

// The first call measures the wide length and the second fills a string of exactly that size;
// empty input returns early because a zero-length conversion fails instead of giving an empty
// result.
std::wstring wide(std::string_view s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// The target joins both parts with a colon, e.g. service "svc" and store "shop" give L"svc:shop",
// so each store gets its own credential under the service.
std::wstring target(std::string_view service, std::string_view store) {
  return wide(std::string(service) + ":" + std::string(store));
}

// FormatMessageW allocates the buffer itself (hence the pointer-to-pointer cast) and it is freed
// with LocalFree; the fallback reads "error N" when no system text is found.
Error winError(DWORD code) {
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string msg = sprintf("error %d", static_cast<int>(code));
  if (n && buf) {
    while (n && (buf[n - 1] == L'\r' || buf[n - 1] == L'\n' || buf[n - 1] == L' ')) n--;
    int len = WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    msg.assign(static_cast<size_t>(len), '\0');
    WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), msg.data(), len, nullptr, nullptr);
  }
  if (buf) LocalFree(buf);
  return errorf("the Credential Manager failed: %s", msg);
}

}  // namespace

Result<std::string> Keyring::Get(std::string_view store) {
  if (Status st = detail::checkText("store name", store); !st) return fail(st.error());
  PCREDENTIALW cred = nullptr;
  std::wstring t = target(service_, store);
  // A missing credential sets ERROR_NOT_FOUND and becomes ErrNoCredential; any other failure keeps
  // the system's message.
  if (!CredReadW(t.c_str(), CRED_TYPE_GENERIC, 0, &cred)) {
    DWORD code = GetLastError();
    if (code == ERROR_NOT_FOUND) return fail(ErrNoCredential);
    return fail(winError(code));
  }
  // The blob is copied byte for byte, then wiped in the buffer CredReadW allocated before that
  // buffer is freed.
  std::string key(reinterpret_cast<const char*>(cred->CredentialBlob), cred->CredentialBlobSize);
  SecureZeroMemory(cred->CredentialBlob, cred->CredentialBlobSize);
  CredFree(cred);
  return key;
}

Status Keyring::Set(std::string_view store, std::string_view key) {
  if (Status st = detail::checkText("store name", store); !st) return st;
  std::wstring t = target(service_, store);
  std::wstring user = wide(store);
  // CredentialBlob takes a non-const pointer, so the key is copied into a buffer this function
  // owns and wipes afterwards.
  std::string blob(key);
  CREDENTIALW cred{};
  cred.Type = CRED_TYPE_GENERIC;
  cred.TargetName = t.data();
  cred.UserName = user.data();
  cred.CredentialBlobSize = static_cast<DWORD>(blob.size());
  cred.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
  // CredWriteW with an existing target and type replaces that credential, so a later Set
  // overwrites the earlier key; this persistence keeps it across logon sessions on this machine.
  cred.Persist = CRED_PERSIST_LOCAL_MACHINE;
  BOOL ok = CredWriteW(&cred, 0);
  // The error code is read straight after the write, before anything else runs that could change
  // it.
  DWORD code = ok ? 0 : GetLastError();
  SecureZeroMemory(blob.data(), blob.size());
  if (!ok) return fail(winError(code));
  return {};
}

Status Keyring::Delete(std::string_view store) {
  if (Status st = detail::checkText("store name", store); !st) return st;
  std::wstring t = target(service_, store);
  if (!CredDeleteW(t.c_str(), CRED_TYPE_GENERIC, 0)) {
    DWORD code = GetLastError();
    // ERROR_NOT_FOUND means there was nothing to delete, which Delete treats as success.
    if (code != ERROR_NOT_FOUND) return fail(winError(code));
  }
  return {};
}

}  // namespace tb::credstore

#endif
