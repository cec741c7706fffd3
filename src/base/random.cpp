#include "base/random.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>

namespace tb {

namespace {

constexpr char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kURL[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

using DecodeMap = std::array<uint8_t, 256>;

constexpr DecodeMap makeDecodeMap(const char* alphabet) {
  DecodeMap m{};
  for (auto& v : m) v = 0xFF;
  for (int i = 0; i < 64; i++) m[static_cast<unsigned char>(alphabet[i])] = static_cast<uint8_t>(i);
  return m;
}

constexpr DecodeMap kStdMap = makeDecodeMap(kStd);
constexpr DecodeMap kURLMap = makeDecodeMap(kURL);

Error corrupt(size_t at) { return Error("illegal base64 data at input byte " + std::to_string(at)); }

bool isNewline(char c) { return c == '\n' || c == '\r'; }

}  // namespace

bool secureRandom(std::span<uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string hexEncode(std::span<const uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(bytes.size() * 2, '\0');
  for (size_t i = 0; i < bytes.size(); i++) {
    out[2 * i] = kHex[bytes[i] >> 4];
    out[2 * i + 1] = kHex[bytes[i] & 0xF];
  }
  return out;
}

std::string base64Encode(std::string_view bytes, bool urlSafe, bool pad) {
  const char* alphabet = urlSafe ? kURL : kStd;
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = (uint32_t{p[i]} << 16) | (uint32_t{p[i + 1]} << 8) | p[i + 2];
    out += alphabet[v >> 18 & 0x3F];
    out += alphabet[v >> 12 & 0x3F];
    out += alphabet[v >> 6 & 0x3F];
    out += alphabet[v & 0x3F];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t v = uint32_t{p[i]} << 16;
    if (rest == 2) v |= uint32_t{p[i + 1]} << 8;
    out += alphabet[v >> 18 & 0x3F];
    out += alphabet[v >> 12 & 0x3F];
    if (rest == 2) {
      out += alphabet[v >> 6 & 0x3F];
      if (pad) out += '=';
    } else if (pad) {
      out += "==";
    }
  }
  return out;
}

Result<std::string> base64Decode(std::string_view src, bool urlSafe, bool pad) {
  // Go's decodeQuantum, one group of four symbols at a time.
  const DecodeMap& map = urlSafe ? kURLMap : kStdMap;
  std::string out;
  out.reserve(src.size() / 4 * 3 + 3);
  size_t si = 0;
  while (si < src.size()) {
    uint8_t dbuf[4] = {0, 0, 0, 0};
    size_t dlen = 4;
    bool trailingGarbage = false;
    size_t garbageAt = 0;
    bool atEnd = false;
    for (int j = 0; j < 4; j++) {
      if (si == src.size()) {
        if (j == 0) {
          atEnd = true;
          break;
        }
        if (j == 1 || pad) return std::unexpected(corrupt(si - static_cast<size_t>(j)));
        dlen = static_cast<size_t>(j);
        break;
      }
      const char in = src[si++];
      const uint8_t v = map[static_cast<unsigned char>(in)];
      if (v != 0xFF) {
        dbuf[j] = v;
        continue;
      }
      if (isNewline(in)) {
        j--;  // the same symbol slot again
        continue;
      }
      if (!pad || in != '=') return std::unexpected(corrupt(si - 1));
      // Padding: only after two or three symbols.
      if (j < 2) return std::unexpected(corrupt(si - 1));
      if (j == 2) {
        // "==" is expected; the first "=" is consumed.
        while (si < src.size() && isNewline(src[si])) si++;
        if (si == src.size()) return std::unexpected(corrupt(src.size()));
        if (src[si] != '=') return std::unexpected(corrupt(si - 1));
        si++;
      }
      while (si < src.size() && isNewline(src[si])) si++;
      if (si < src.size()) {
        trailingGarbage = true;
        garbageAt = si;
      }
      dlen = static_cast<size_t>(j);
      break;
    }
    if (atEnd) break;
    const uint32_t val = (uint32_t{dbuf[0]} << 18) | (uint32_t{dbuf[1]} << 12) | (uint32_t{dbuf[2]} << 6) | dbuf[3];
    const char bytes[3] = {static_cast<char>(val >> 16), static_cast<char>(val >> 8), static_cast<char>(val)};
    out.append(bytes, dlen - 1);
    if (trailingGarbage) return std::unexpected(corrupt(garbageAt));
  }
  return out;
}

}  // namespace tb
