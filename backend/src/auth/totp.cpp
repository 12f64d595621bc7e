/*
 * Computes six-digit time-based one-time codes from raw secret bytes with HMAC-SHA1 over 30-second
 * steps. check accepts the current step and one step on either side. uri builds the otpauth
 * address an authenticator app reads, and qr_svg draws any string as a QR code in a standalone
 * SVG.
 */
#include "auth/totp.h"

#include <qrencode.h>

#include <cstdio>
#include <stdexcept>

#include "util/crypto.h"
#include "util/text.h"

namespace tovira::backend::totp {

std::string code(std::string_view secret, int64_t time_s) {
  // The counter is the step number, for example time_s 95 gives step 3; the loop writes it
  // big-endian into 8 bytes, lowest byte last.
  uint64_t step = static_cast<uint64_t>(time_s / 30);
  std::string msg(8, '\0');
  for (int i = 7; i >= 0; --i) {
    msg[static_cast<size_t>(i)] = static_cast<char>(step & 0xFF);
    step >>= 8;
  }
  std::string h = crypto::hmac_sha1(secret, msg);
  // The low 4 bits of the last byte of the 20-byte MAC pick an offset from 0 to 15, so offset+3
  // stays inside the MAC; the top bit is masked below so the 31-bit value is never negative.
  int off = static_cast<unsigned char>(h[19]) & 0x0F;
  uint32_t bin = ((static_cast<unsigned char>(h[static_cast<size_t>(off)]) & 0x7F) << 24) |
                 (static_cast<unsigned char>(h[static_cast<size_t>(off) + 1]) << 16) |
                 (static_cast<unsigned char>(h[static_cast<size_t>(off) + 2]) << 8) |
                 static_cast<unsigned char>(h[static_cast<size_t>(off) + 3]);
  char buf[8];
  // %06u pads with leading zeros, so a remainder of 42 yields "000042"; 8 bytes hold the six
  // digits and the terminator.
  std::snprintf(buf, sizeof buf, "%06u", bin % 1000000u);
  return buf;
}

bool check(std::string_view secret, std::string_view c, int64_t time_s) {
  if (c.size() != 6) return false;
  bool ok = false;
  // All three steps are compared without stopping early, so the time taken does not show which
  // step matched; a code from the previous or next 30-second step is accepted.
  for (int d = -1; d <= 1; ++d) ok |= crypto::equal_constant_time(code(secret, time_s + d * 30), c);
  return ok;
}

std::string uri(std::string_view issuer, std::string_view account, std::string_view secret_base32) {
  return "otpauth://totp/" + text::url_encode(issuer) + ":" + text::url_encode(account) +
         "?secret=" + std::string(secret_base32) + "&issuer=" + text::url_encode(issuer);
}

std::string qr_svg(const std::string& t) {
  // Version 0 lets the library choose the smallest symbol that fits, with medium error correction,
  // 8-bit mode and case kept.
  QRcode* q = QRcode_encodeString(t.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
  if (!q) throw std::runtime_error("qr encoding failed");
  // A quiet zone of four modules surrounds the symbol; each dark module becomes a unit square in a
  // viewBox of width+8, drawn at four pixels per unit.
  const int w = q->width, border = 4, size = w + 2 * border;
  std::string path;
  for (int y = 0; y < w; ++y)
    for (int x = 0; x < w; ++x)
      if (q->data[y * w + x] & 1) path += "M" + std::to_string(x + border) + " " + std::to_string(y + border) + "h1v1h-1z";
  // Freed only after the path has been built from q->data.
  QRcode_free(q);
  std::string s = std::to_string(size);
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + s + " " + s + "\" width=\"" +
         std::to_string(size * 4) + "\" height=\"" + std::to_string(size * 4) +
         "\" shape-rendering=\"crispEdges\"><rect width=\"100%\" height=\"100%\" fill=\"#fff\"/><path fill=\"#000\" d=\"" +
         path + "\"/></svg>";
}

}  // namespace tovira::backend::totp
