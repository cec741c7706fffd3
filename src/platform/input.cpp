/*
 * Reads one line while polling the descriptor and the cancel context's done descriptor together,
 * so cancelling wakes the wait instead of leaving it blocked in read.
 */
#include "platform/input.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tb::os {

Result<std::string> readInputLine(int fd, size_t max, const CancelContext& cancel) {
  std::string line;
  char buf[4096];
  while (line.size() < max) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {cancel.doneFd(), POLLIN, 0}};
    // A negative done descriptor is left out of the poll.
    const nfds_t nfds = fds[1].fd >= 0 ? 2 : 1;
    if (::poll(fds, nfds, -1) < 0) {
      if (errno == EINTR) continue;
      return fail(Error(std::strerror(errno)));
    }
    // Cancellation wins even when data is ready.
    if (cancel.done()) return fail(*cancel.err());
    if (fds[0].revents == 0) continue;
    // Capped so the line never exceeds max: with max 10 and 4 bytes held, at most 6 bytes are
    // read.
    const ssize_t n = ::read(fd, buf, std::min(sizeof buf, max - line.size()));
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return fail(Error(std::strerror(errno)));
    }
    if (n == 0) break;
    const std::string_view got(buf, static_cast<size_t>(n));
    if (const size_t nl = got.find('\n'); nl != std::string_view::npos) {
      line.append(got.substr(0, nl + 1));
      break;
    }
    line.append(got);
  }
  return line;
}

}  // namespace tb::os
