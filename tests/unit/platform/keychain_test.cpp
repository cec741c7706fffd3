#include "platform/keychain.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace tb::credstore {
namespace {

// The service the tool files its keys under.
constexpr const char* kService = "tamborel-cli";

TEST(SecretServiceError, SaysWhatIsWrongAndWhatToDo) {
  struct Case {
    const char* domain;
    int code;
    const char* message;
    const char* want;
    bool noKeychain;
  };
  const Case cases[] = {
      {"g-io-error-quark", 0, "Cannot autolaunch D-Bus without X11 $DISPLAY",
       "no keychain on this machine (could not reach the D-Bus session bus: Cannot autolaunch D-Bus without "
       "X11 $DISPLAY); set TAMBOREL_TOKEN instead",
       true},
      {"g-io-error-quark", 1, "Could not connect: No such file or directory",
       "no keychain on this machine (could not reach the D-Bus session bus: Could not connect: No such file or "
       "directory); set TAMBOREL_TOKEN instead",
       true},
      {"g-dbus-error-quark", 2,
       "GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: The name org.freedesktop.secrets was not provided "
       "by any .service files",
       "no keychain on this machine (no Secret Service is running); set TAMBOREL_TOKEN instead", true},
      {"g-dbus-error-quark", 0, "The name org.freedesktop.secrets was not provided by any .service files",
       "no keychain on this machine (no Secret Service is running); set TAMBOREL_TOKEN instead", true},
      {"secret-error", 2, "Collection is locked",
       "the keychain is locked; unlock it (for example by logging in to your desktop session) and try again",
       false},
      {"g-dbus-error-quark", 0, "Cannot create an item in a locked collection",
       "the keychain is locked; unlock it (for example by logging in to your desktop session) and try again",
       false},
      {"g-dbus-error-quark", 4, "Did not receive a reply", "the keychain did not answer: Did not receive a reply",
       false},
      {"g-dbus-error-quark", 9, "Access denied", "the Secret Service failed: Access denied", false},
  };
  for (const Case& c : cases) {
    Error e = detail::secretServiceError(c.domain, c.code, c.message);
    EXPECT_EQ(e.message(), c.want) << c.domain << " " << c.code;
    EXPECT_EQ(e.is(ErrNoKeychain), c.noKeychain) << c.message;
    EXPECT_FALSE(e.is(ErrNoCredential));
  }
  EXPECT_TRUE(detail::secretServiceError("g-io-error-quark", 19, "Operation was cancelled").is(detail::ErrCallCancelled));
}

TEST(CheckText, RefusesWhatTheKeychainCannotHoldFaithfully) {
  struct Case {
    std::string text;
    const char* want;  // empty: accepted
  };
  const Case cases[] = {
      {"my-store.tamborel.shop", ""},
      {"", ""},
      {"café.example ☕ 𝄞", ""},
      {std::string("a\0b", 3), "the store name contains a NUL byte, which the keychain cannot hold"},
      {"\xff", "the store name is not valid UTF-8 text, which the keychain needs"},
      {"ab\xc3", "the store name is not valid UTF-8 text, which the keychain needs"},    // cut short
      {"\xc0\xaf", "the store name is not valid UTF-8 text, which the keychain needs"},  // overlong "/"
      {"\xed\xa0\x80", "the store name is not valid UTF-8 text, which the keychain needs"},  // surrogate
      {"\xf4\x90\x80\x80", "the store name is not valid UTF-8 text, which the keychain needs"},  // past U+10FFFF
  };
  for (const Case& c : cases) {
    Status st = detail::checkText("store name", c.text);
    if (*c.want == 0) {
      EXPECT_TRUE(st) << c.text << ": " << st.error().message();
    } else {
      ASSERT_FALSE(st) << c.text;
      EXPECT_EQ(st.error().message(), c.want);
    }
  }
}

// The real Secret Service: run inside scripts/with-keyring.sh.
class KeyringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("TB_KEYRING_AVAILABLE")) {
      GTEST_SKIP() << "no Secret Service to test against; run under scripts/with-keyring.sh";
    }
  }
  // A store name of this test alone, removed again afterwards.
  std::string store(const std::string& name) {
    std::string s = name + "-" + std::to_string(getpid()) + ".keyring-test.invalid";
    used_.push_back(s);
    return s;
  }
  void TearDown() override {
    for (const std::string& s : used_) (void)keyring_.Delete(s);
  }
  Keyring keyring_{kService};
  std::vector<std::string> used_;
};

TEST_F(KeyringTest, FilesReplacesReadsAndRemovesAKey) {
  std::string s = store("round-trip");
  Result<std::string> none = keyring_.Get(s);
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().is(ErrNoCredential)) << none.error().message();

  ASSERT_TRUE(keyring_.Set(s, "first"));
  ASSERT_TRUE(keyring_.Set(s, "second"));
  EXPECT_EQ(keyring_.Get(s).value_or("?"), "second");

  ASSERT_TRUE(keyring_.Delete(s));
  EXPECT_TRUE(keyring_.Get(s).error().is(ErrNoCredential));
  // Removing what is not there succeeds.
  EXPECT_TRUE(keyring_.Delete(s));
}

TEST_F(KeyringTest, KeepsEachStoreExactlyAsNamed) {
  std::string plain = store("exact");
  std::string spaced = plain + " ";
  std::string upper = "EXACT" + plain.substr(5);
  used_.push_back(spaced);
  used_.push_back(upper);
  ASSERT_TRUE(keyring_.Set(plain, "k-plain"));
  ASSERT_TRUE(keyring_.Set(spaced, "k spaced ☕"));
  EXPECT_TRUE(keyring_.Get(upper).error().is(ErrNoCredential));
  EXPECT_EQ(keyring_.Get(plain).value_or("?"), "k-plain");
  EXPECT_EQ(keyring_.Get(spaced).value_or("?"), "k spaced ☕");
  ASSERT_TRUE(keyring_.Delete(spaced));
  EXPECT_EQ(keyring_.Get(plain).value_or("?"), "k-plain");
}

TEST_F(KeyringTest, RefusesAKeyItCannotStoreFaithfully) {
  std::string s = store("binary");
  Status st = keyring_.Set(s, "ab\xff");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "the api key is not valid UTF-8 text, which the keychain needs");
  EXPECT_TRUE(keyring_.Get(s).error().is(ErrNoCredential));
}

// The death tests below run their statement in a child process; the socket is named
// after the parent so that the parent can remove it.
std::string silentBusPath(const char* tag, pid_t parent) {
  return ::testing::TempDir() + "tb-silent-bus-" + tag + "-" + std::to_string(parent);
}

// A session bus that accepts the connection and then never says a word. Runs in a
// fresh process (glib keeps one session bus connection per process).
int silentBus(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  unlink(path.c_str());
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0) return -1;
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);
  return fd;
}

void exitWith(const Status& st) {
  std::fprintf(stderr, "%s\n", st ? "ok" : st.error().message().c_str());
  std::fflush(stderr);
  _exit(0);
}

TEST(KeyringSilentBus, GivesUpInsteadOfHanging) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::string sock = silentBusPath("t", getppid());
        if (silentBus(sock) < 0) exitWith(fail("could not listen on " + sock));
        Keyring keyring(kService, CancelContext::background(), std::chrono::milliseconds(300));
        exitWith(keyring.Set("silent.example", "k"));
      },
      ::testing::ExitedWithCode(0), "the keychain did not answer within 300ms");
  unlink(silentBusPath("t", getpid()).c_str());
}

TEST(KeyringSilentBus, EndsWhenTheContextIsCancelled) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::string sock = silentBusPath("c", getppid());
        if (silentBus(sock) < 0) exitWith(fail("could not listen on " + sock));
        CancelContext ctx = CancelContext::background().withCancel();
        std::thread interrupter([ctx] {
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          ctx.cancel();
        });
        interrupter.detach();
        Keyring keyring(kService, ctx, std::chrono::minutes(10));
        Result<std::string> r = keyring.Get("silent.example");
        exitWith(r ? Status() : Status(fail(r.error())));
      },
      ::testing::ExitedWithCode(0), "context canceled");
  unlink(silentBusPath("c", getpid()).c_str());
}

}  // namespace
}  // namespace tb::credstore
