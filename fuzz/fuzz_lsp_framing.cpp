// The language server's framing reader: header blocks and bodies from any bytes,
// handed over in pieces of varying size as a pipe would, until the input ends or a
// message is refused. A body is never longer than its Content-Length allows.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "lsp/framing.hpp"

namespace {

// Hands over the input a few bytes at a time; the first byte sets the piece sizes.
class Pieces final : public tb::lsp::ByteSource {
 public:
  Pieces(const uint8_t* data, size_t size) : data_(data), size_(size) {
    if (size_ > 0) {
      step_ = data_[0] % 17 + 1;
      pos_ = 1;
    }
  }
  tb::Result<size_t> read(char* buf, size_t n) override {
    if (pos_ >= size_) return size_t(0);
    const size_t take = std::min({n, step_, size_ - pos_});
    std::copy(data_ + pos_, data_ + pos_ + take, buf);
    pos_ += take;
    step_ = step_ % 13 + 1;
    return take;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  size_t step_ = 4096;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Pieces src(data, size);
  tb::lsp::BufferedReader in(src);
  size_t total = 0;
  for (int n = 0; n < 1000; n++) {
    auto body = tb::lsp::ReadMessage(in);
    if (!body) break;
    total += body->size();
    if (total > size) std::abort();  // more bytes out than went in
    (void)tb::json::parse(*body);
  }
  return 0;
}
