/*
 * Tests the Progress meter against a fake context set up as a person's terminal. Terminal marks
 * stderr as a terminal, points the status line at a RecordingLine and sets TERM. Its advance moves
 * the fake clock, so the redraw throttle and the rate can be checked without waiting. The meter
 * draws only through that status line. Leaving a meter's scope erases its line even when end was
 * not called.
 */
#include "cmdutil/progress.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/context.hpp"

namespace tb {
namespace {

// Records what a meter draws: each show's text, and "<clear>" for each clear.
struct RecordingLine : StatusLine {
  // Kept in order, so a test can compare the whole sequence of drawings and clears.
  std::vector<std::string> drawn;
  void show(std::string_view text) override { drawn.emplace_back(text); }
  void clear() override { drawn.emplace_back("<clear>"); }
};

// Its defaults make a meter draw; each case then overrides single fields.
struct Terminal : fakes::FakeContext {
  RecordingLine line;
  Terminal() {
    stderrIsTerminal = true;
    statusLine = &line;
    envVars["TERM"] = "xterm-256color";
  }
  // The meter reads time only from this clock, so advancing it stands in for real elapsed time.
  void advance(int ms) { clock = clock.add(std::chrono::milliseconds(ms)); }
};

// Drawing needs all of the following: stderr is a terminal, --json is off, NO_COLOR is unset or
// empty, and TERM is not "dumb". A missing TERM still draws. A context with no status line never
// draws.
TEST(Progress, DrawsOnlyForAPersonAtATerminal) {
  struct Case {
    const char* name;
    bool terminal;
    bool asJSON;
    std::map<std::string, std::string, std::less<>> env;
    bool draws;
  };
  const Case cases[] = {
      {"terminal", true, false, {{"TERM", "xterm"}}, true},
      {"no TERM at all", true, false, {}, true},
      {"empty NO_COLOR counts as unset", true, false, {{"NO_COLOR", ""}}, true},
      {"stderr not a terminal", false, false, {}, false},
      {"--json", true, true, {}, false},
      {"NO_COLOR", true, false, {{"NO_COLOR", "1"}}, false},
      {"TERM=dumb", true, false, {{"TERM", "dumb"}}, false},
  };
  for (const Case& c : cases) {
    Terminal ctx;
    ctx.stderrIsTerminal = c.terminal;
    // This replaces the whole environment, so the TERM set by the Terminal constructor is gone
    // unless the case gives one.
    ctx.envVars = c.env;
    {
      Progress p(ctx, c.asJSON, "Pushing templates");
      p.start(2);
      p.step();
      EXPECT_EQ(p.on(), c.draws) << c.name;
    }
    // The check runs after the meter's scope has closed. A meter that drew has therefore also
    // recorded its clear, and a meter that never drew left the list empty.
    EXPECT_EQ(ctx.line.drawn.empty(), !c.draws) << c.name;
  }
  Terminal ctx;
  ctx.statusLine = nullptr;  // the entry offers none
  Progress p(ctx, false, "Pushing templates");
  EXPECT_FALSE(p.on());
}

// Trace: start draws "0 of 500" at 0 ms. The step at 50 ms is skipped because it is under 100 ms
// since the last drawing. At 100 ms the count 2 is drawn without a rate, since it is under 0.2 s.
// At 250 ms, step(2) makes 4 and the rate is 4 / 0.25 s = 16.0/s. The next step at that same
// instant is skipped.
TEST(Progress, RedrawsAtMostTenTimesASecondAndIsErasedOnceAtTheEnd) {
  Terminal ctx;
  {
    Progress p(ctx, false, "Pushing templates");
    p.start(500);
    ctx.advance(50);
    p.step();  // too soon after the first drawing
    ctx.advance(50);
    p.step();
    ctx.advance(150);
    p.step(2);
    p.step();  // too soon again
    ctx.advance(2000);
    p.start(0, "Reading the store");  // begins again: counts from 0, no total, a new name
    // The first end clears the line. The step after it draws nothing, and the second end and the
    // destruction add no further clear.
    p.end();
    p.step();
    p.end();
  }
  EXPECT_EQ(ctx.line.drawn, (std::vector<std::string>{
                                "Pushing templates  0 of 500",
                                "Pushing templates  2 of 500",  // no rate over the first 0.2 s
                                "Pushing templates  4 of 500  16.0/s",
                                "Reading the store  0",
                                "<clear>",
                            }));
}

// 3 << 20 is 3 MiB. After 1 s, add(1 << 20) gives 1 MiB and a rate of 1 MiB/s, while a count of
// zero reads "0 bytes". No end is called, so the clear comes from destruction.
TEST(Progress, CountsBytesInBinaryUnits) {
  Terminal ctx;
  {
    Progress p(ctx, false, "Uploading media", Progress::Unit::Bytes);
    p.start(3 << 20);
    ctx.advance(1000);
    p.add(1 << 20);
  }
  EXPECT_EQ(ctx.line.drawn,
            (std::vector<std::string>{"Uploading media  0 bytes of 3 MiB", "Uploading media  1 MiB of 3 MiB  1 MiB/s",
                                      "<clear>"}));
}

}  // namespace
}  // namespace tb
