// tamborel-emulator: serves the platform's API for one store on loopback, so that
// the tool can be tried and tested without a real store.
//
//   tamborel-emulator [--seed FILE] [--port N] [--host 127.0.0.1] [--verbose]
//
// Prints the base URL (http://HOST:PORT) as the first line of standard output, then
// serves until SIGINT or SIGTERM. Without --seed it serves an empty store whose one
// key is "emulator-key". --verbose prints one line per API request on standard error.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "emulator.hpp"
#include "server.hpp"

namespace {

constexpr const char* kUsage =
    "usage: tamborel-emulator [--seed FILE] [--port N] [--host ADDRESS] [--verbose]\n";

struct Options {
  std::string seed;
  std::string host = "127.0.0.1";
  int port = 0;
  bool verbose = false;
};

int usage(const std::string& problem) {
  std::cerr << "tamborel-emulator: " << problem << "\n" << kUsage;
  return 2;
}

// Parses argv into `o`; an empty text on success, else what is wrong.
std::string parseArgs(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    std::string value;
    bool hasValue = false;
    if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      hasValue = true;
    }
    auto next = [&](std::string& out) -> bool {
      if (hasValue) {
        out = value;
        return true;
      }
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    if (arg == "--seed") {
      if (!next(o.seed) || o.seed.empty()) return "--seed needs a file";
    } else if (arg == "--host") {
      if (!next(o.host) || o.host.empty()) return "--host needs an address";
    } else if (arg == "--port") {
      std::string p;
      if (!next(p)) return "--port needs a number";
      bool digits = !p.empty() && p.size() <= 5;
      for (char c : p) digits = digits && c >= '0' && c <= '9';
      if (!digits || std::stoi(p) > 65535) return "--port needs a number from 0 to 65535";
      o.port = std::stoi(p);
    } else if (arg == "--verbose" && !hasValue) {
      o.verbose = true;
    } else if (arg == "--help" || arg == "-h") {
      return "help";
    } else {
      return "unknown argument " + arg;
    }
  }
  return "";
}

tb::Result<tb::json::Value> readSeed(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return tb::fail("cannot read the seed " + path);
  std::ostringstream text;
  text << in.rdbuf();
  auto v = tb::json::parse(text.str());
  if (!v) return tb::fail("the seed " + path + " is not valid JSON: " + v.error().message());
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  Options opts;
  if (std::string problem = parseArgs(argc, argv, opts); !problem.empty()) {
    if (problem == "help") {
      std::cout << kUsage;
      return 0;
    }
    return usage(problem);
  }

  tb::json::Value seed = emu::defaultSeed();
  if (!opts.seed.empty()) {
    auto read = readSeed(opts.seed);
    if (!read) {
      std::cerr << "tamborel-emulator: " << read.error().message() << "\n";
      return 1;
    }
    seed = std::move(*read);
  }
  auto state = emu::loadSeed(seed);
  if (!state) {
    std::cerr << "tamborel-emulator: the seed " << opts.seed << ": " << state.error().message() << "\n";
    return 1;
  }

  // Signals are taken by one thread with sigwait; every other thread, started
  // after this, inherits the blocked mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  emu::Emulator emulator(std::move(seed), std::move(*state));
  emu::HttpServer server(emulator, opts.verbose);
  auto port = server.bind(opts.host, opts.port);
  if (!port) {
    std::cerr << "tamborel-emulator: " << port.error().message() << "\n";
    return 1;
  }
  const bool v6 = opts.host.find(':') != std::string::npos;
  std::cout << "http://" << (v6 ? "[" + opts.host + "]" : opts.host) << ":" << *port << std::endl;

  std::atomic<bool> served{false};
  std::thread stopper([&] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    emulator.beginShutdown();
    // stop() does nothing until the server is listening, so repeat it until run() ends.
    while (!served) {
      server.stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const bool ok = server.run();
  served = true;
  pthread_kill(stopper.native_handle(), SIGTERM);  // wakes it if no signal came
  stopper.join();
  if (!ok) {
    std::cerr << "tamborel-emulator: the server stopped on an error\n";
    return 1;
  }
  return 0;
}
