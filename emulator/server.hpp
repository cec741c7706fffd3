// The HTTP side of the emulator: a cpp-httplib server on loopback that hands every
// request to the Emulator, plays scripted faults (delays, drops, canned answers),
// stamps each answer with x-request-id and Date, and counts accepted connections.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "base/error.hpp"
#include "emulator.hpp"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace emu {

class HttpServer {
 public:
  HttpServer(Emulator& emu, bool verbose);
  ~HttpServer();

  // Binds to host and port (0: a free port); the port bound.
  tb::Result<int> bind(const std::string& host, int port);
  // Serves until stop(); false when the server failed.
  bool run();
  // Ends run() from any thread: stops accepting, and closes the connections that
  // are open so that idle keep-alive connections do not hold the shutdown up.
  void stop();

 private:
  void handle(const httplib::Request& in, httplib::Response& out);

  Emulator& emu_;
  bool verbose_;
  int port_ = 0;
  std::unique_ptr<httplib::Server> svr_;
};

}  // namespace emu
