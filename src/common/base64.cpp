#include "common/base64.h"

namespace vidrella {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void appendGroup(const unsigned char* bytes, int count, std::string& out) {
  const unsigned value = (bytes[0] << 16) | ((count > 1 ? bytes[1] : 0) << 8) | (count > 2 ? bytes[2] : 0);
  out += kAlphabet[(value >> 18) & 0x3f];
  out += kAlphabet[(value >> 12) & 0x3f];
  out += count > 1 ? kAlphabet[(value >> 6) & 0x3f] : '=';
  out += count > 2 ? kAlphabet[value & 0x3f] : '=';
}

}  // namespace

void Base64Stream::add(std::string_view bytes, std::string& out) {
  // Counts complete groups only: 2 bytes pending and 5 arriving give 7 / 3 * 4 = 8 characters.
  out.reserve(out.size() + (bytes.size() + pendingCount_) / 3 * 4);
  for (const char byte : bytes) {
    pending_[pendingCount_++] = static_cast<unsigned char>(byte);
    if (pendingCount_ == 3) {
      appendGroup(pending_, 3, out);
      pendingCount_ = 0;
    }
  }
}

void Base64Stream::finish(std::string& out) {
  if (pendingCount_ > 0) appendGroup(pending_, pendingCount_, out);
  pendingCount_ = 0;
}

std::string base64Encoded(std::string_view bytes) {
  std::string out;
  Base64Stream stream;
  stream.add(bytes, out);
  stream.finish(out);
  return out;
}

std::string base64Decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+')
      v = 62;
    else if (c == '/')
      v = 63;
    else if (c == '=' || c == '\n' || c == '\r')
      continue;
    else
      return {};
    buffer = (buffer << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

}  // namespace vidrella
