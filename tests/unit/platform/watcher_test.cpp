#include "platform/watcher.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

#include "base/files.hpp"
#include "fakes/tempdir.hpp"

namespace tb::os {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::unique_ptr<Watcher> watching(const std::vector<std::string>& dirs) {
  auto w = newWatcher();
  EXPECT_TRUE(w.has_value()) << (w ? "" : w.error().message());
  for (const auto& d : dirs) {
    Status st = (*w)->add(d);
    EXPECT_TRUE(st.has_value()) << d << ": " << (st ? "" : st.error().message());
  }
  return std::move(*w);
}

// Everything the watcher reports until it has been quiet for `quiet`.
WatchBatch collect(Watcher& w, Duration quiet = 300ms) {
  WatchBatch all;
  const auto give_up = Clock::now() + 10s;
  while (Clock::now() < give_up) {
    WatchBatch b = w.wait(CancelContext::background(), quiet);
    if (b.paths.empty() && b.errors.empty() && !b.ended) break;
    all.paths.insert(all.paths.end(), b.paths.begin(), b.paths.end());
    all.errors.insert(all.errors.end(), b.errors.begin(), b.errors.end());
    all.ended = all.ended || b.ended;
    if (b.ended) break;
  }
  return all;
}

bool has(const std::vector<std::string>& paths, const std::string& p) {
  return std::find(paths.begin(), paths.end(), p) != paths.end();
}

// The ways editors and tools save a file; each must report the saved file's path.
TEST(Watcher, EverySavePatternReportsTheSavedFile) {
  struct Case {
    const char* name;
    std::function<void(const fakes::TempDir&)> save;
  };
  const Case cases[] = {
      {"write in place", [](const fakes::TempDir& t) { t.write("t/index.liquid", "new"); }},
      {"write a temporary file, then rename it over",  // vim, most IDEs
       [](const fakes::TempDir& t) {
         t.write("t/.index.liquid.tmp", "new");
         std::filesystem::rename(t.path("t/.index.liquid.tmp"), t.path("t/index.liquid"));
       }},
      {"delete, then create again",
       [](const fakes::TempDir& t) {
         std::filesystem::remove(t.path("t/index.liquid"));
         t.write("t/index.liquid", "new");
       }},
      {"move in from outside", [](const fakes::TempDir& t) {
         t.write("elsewhere.liquid", "new");
         std::filesystem::rename(t.path("elsewhere.liquid"), t.path("t/index.liquid"));
       }},
      {"change permissions", [](const fakes::TempDir& t) { ::chmod(t.path("t/index.liquid").c_str(), 0600); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::TempDir tmp;
    tmp.write("t/index.liquid", "old");
    auto w = watching({tmp.path("t")});
    c.save(tmp);
    WatchBatch got = collect(*w);
    EXPECT_TRUE(has(got.paths, tmp.path("t/index.liquid")));
    EXPECT_TRUE(got.errors.empty());
    EXPECT_FALSE(got.ended);
  }
}

TEST(Watcher, ReportsEntriesOfEachWatchedDirectoryButNotDeeper) {
  fakes::TempDir tmp;
  tmp.write("theme/templates/index.liquid", "x");
  auto w = watching({tmp.path("theme"), tmp.path("theme/templates")});
  tmp.write("theme/online-store.json", "{}");
  std::filesystem::create_directory(tmp.path("theme/templates/sub"));
  tmp.write("theme/templates/sub/deep.liquid", "x");
  tmp.write("theme/templates/index.liquid", "y");
  WatchBatch got = collect(*w);
  EXPECT_TRUE(has(got.paths, tmp.path("theme/online-store.json")));
  EXPECT_TRUE(has(got.paths, tmp.path("theme/templates/sub")));
  EXPECT_TRUE(has(got.paths, tmp.path("theme/templates/index.liquid")));
  EXPECT_FALSE(has(got.paths, tmp.path("theme/templates/sub/deep.liquid")));
}

TEST(Watcher, WaitEndsAtItsTimeoutOrWhenCancelled) {
  fakes::TempDir tmp;
  auto w = watching({tmp.path()});

  auto t0 = Clock::now();
  WatchBatch idle = w->wait(CancelContext::background(), 200ms);
  EXPECT_GE(Clock::now() - t0, 190ms);
  EXPECT_TRUE(idle.paths.empty() && idle.errors.empty() && !idle.ended);

  CancelContext cancel = CancelContext::background().withCancel();
  std::thread later([&] {
    std::this_thread::sleep_for(100ms);
    cancel.cancel();
  });
  t0 = Clock::now();
  WatchBatch cancelled = w->wait(cancel, std::nullopt);  // no timeout: only the cancellation ends it
  later.join();
  EXPECT_LT(Clock::now() - t0, 5s);
  EXPECT_TRUE(cancelled.paths.empty());
}

TEST(Watcher, RefusesWhatIsNotADirectory) {
  fakes::TempDir tmp;
  tmp.write("file", "x");
  auto w = newWatcher();
  ASSERT_TRUE(w.has_value());
  Status missing = (*w)->add(tmp.path("missing"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().is(ErrNotExist));
  EXPECT_NE(missing.error().message().find(tmp.path("missing")), std::string::npos);
  Status file = (*w)->add(tmp.path("file"));
  ASSERT_FALSE(file.has_value());
  EXPECT_NE(file.error().message().find("not a directory"), std::string::npos) << file.error().message();
}

// A watched directory that goes away is reported once; when none is left the stream ends.
TEST(Watcher, LosingEveryWatchedDirectoryEndsTheStream) {
  struct Case {
    const char* name;
    std::function<void(const fakes::TempDir&)> lose;
    const char* says;
  };
  const Case cases[] = {
      {"removed", [](const fakes::TempDir& t) { std::filesystem::remove_all(t.path("d")); },
       "is no longer watched: it was removed"},
      {"renamed", [](const fakes::TempDir& t) { std::filesystem::rename(t.path("d"), t.path("e")); },
       "is no longer watched: it was moved or renamed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::TempDir tmp;
    tmp.write("d/a.liquid", "x");
    auto w = watching({tmp.path("d")});
    c.lose(tmp);
    WatchBatch got = collect(*w);
    EXPECT_TRUE(got.ended);
    ASSERT_EQ(got.errors.size(), 1u);
    EXPECT_EQ(got.errors[0].message(), tmp.path("d") + " " + c.says);
  }
}

}  // namespace
}  // namespace tb::os
