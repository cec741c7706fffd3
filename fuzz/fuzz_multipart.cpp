// The multipart writer and reader: a file name and content of any bytes must come back
// from the reader as they went into the writer (the name with its line breaks written
// %0D and %0A), and the reader must take any body without crashing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/multipart.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // Any input as a body, and as the Content-Type that names its boundary.
  if (auto boundary = tb::multipart::boundaryOf(input.substr(0, input.find('\n')))) {
    (void)tb::multipart::parse(input, *boundary);
  }
  if (auto parts = tb::multipart::parse(input, "b", 16)) {
    for (const auto& p : *parts) (void)tb::multipart::parseMediaType(p.header("Content-Disposition").value_or(""));
  }

  // Round trip: the first line is the file name, the rest the content.
  const size_t nl = input.find('\n');
  const std::string_view name = nl == std::string_view::npos ? input : input.substr(0, nl);
  const std::string_view content = nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1);
  const std::string boundary = "0123456789abcdef0123456789abcdef";
  if (name.size() > 4096) return 0;  // the reader takes header lines of up to 8 KiB
  std::string body;
  if (!tb::multipart::writeFilePart(body, boundary, {"file", name, "image/png"}, content)) {
    if (content.find("--" + boundary) == std::string_view::npos) std::abort();
    return 0;
  }
  auto parts = tb::multipart::parse(body, boundary);
  if (!parts || parts->size() != 1 || parts->front().content != content) std::abort();
  auto disposition = tb::multipart::parseMediaType(parts->front().header("Content-Disposition").value_or(""));
  if (!disposition) std::abort();
  std::string expected;
  for (char c : name) {
    if (c == '\r') expected += "%0D";
    else if (c == '\n') expected += "%0A";
    else expected += c;
  }
  if (disposition->param("filename") != expected || disposition->param("name") != "file") std::abort();
  return 0;
}
