// One live line of a terminal that a program redraws in place (a progress meter), kept
// apart from everything else the program writes there.
#pragma once

#include <string_view>

namespace tb {

class StatusLine {
 public:
  virtual ~StatusLine() = default;
  // Draws `text` in place of what the line showed. May skip the drawing (while other
  // output is being written, or in the middle of one of its lines); safe from any thread.
  virtual void show(std::string_view text) = 0;
  // Erases the line; it stays erased until the next show.
  virtual void clear() = 0;
};

}  // namespace tb
