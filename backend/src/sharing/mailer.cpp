/*
 * Builds a plain-text mail and sends it to an SMTP server through libcurl. message writes the
 * headers: a UTC date, the sender and recipient with line breaks replaced, a random Message-ID and
 * a base64 encoded-word subject. It then appends the body with CRLF line ends. send hands that
 * text to libcurl as an upload through read_cb, which serves it from a Reader cursor, and reports
 * whether the transfer succeeded.
 */
#include "sharing/mailer.h"

#include <curl/curl.h>

#include <cstring>
#include <ctime>
#include <iostream>

#include "util/crypto.h"

namespace tovira::backend {

namespace {

// Subjects carry umlauts and quotes: RFC 2047 base64 keeps the header ASCII.
std::string encoded_word(const std::string& s) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Each full group of three bytes becomes four alphabet characters of six bits each.
  while (i + 2 < s.size()) {
    unsigned v = (static_cast<unsigned char>(s[i]) << 16) | (static_cast<unsigned char>(s[i + 1]) << 8) |
                 static_cast<unsigned char>(s[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
    i += 3;
  }
  // One or two bytes remain. Two bytes give three characters and one '='; one byte gives two
  // characters and two '='.
  if (i < s.size()) {
    unsigned v = static_cast<unsigned char>(s[i]) << 16;
    if (i + 1 < s.size()) v |= static_cast<unsigned char>(s[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < s.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return "=?UTF-8?B?" + out + "?=";
}

// Header values never carry line breaks, so a crafted name cannot add headers.
std::string one_line(std::string s) {
  // A CR or LF becomes a space, so a value holding a line break plus "Bcc: x" stays within one
  // header line.
  for (auto& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  return s;
}

// Cursor into the message for read_cb; the string it points to must outlive the transfer.
struct Reader {
  const std::string* data;
  size_t pos = 0;
};

size_t read_cb(char* buf, size_t size, size_t n, void* user) {
  auto* r = static_cast<Reader*>(user);
  // Copies at most the buffer's room. Once pos reaches the end it returns 0, which libcurl takes
  // as the end of the upload.
  size_t room = size * n, left = r->data->size() - r->pos, take = room < left ? room : left;
  std::memcpy(buf, r->data->data() + r->pos, take);
  r->pos += take;
  return take;
}

}  // namespace

std::string SmtpMailer::message(const Mail& mail, long long now_s) const {
  char date[64];
  std::time_t t = static_cast<std::time_t>(now_s);
  std::tm tm{};
  gmtime_r(&t, &tm);
  // Formatted from UTC, so the zone is always +0000.
  std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &tm);
  std::string body;
  // A bare LF becomes CRLF and every CR is dropped, so an existing CRLF is not doubled.
  for (char c : mail.text) {
    if (c == '\n') body += "\r\n";
    else if (c != '\r') body += c;
  }
  return "Date: " + std::string(date) + "\r\nFrom: " + one_line(from_) + "\r\nTo: " + one_line(mail.to) +
         "\r\nMessage-ID: <" + crypto::uuid_v4() + "@tovira.local>\r\nSubject: " + encoded_word(one_line(mail.subject)) +
         "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" +
         body + "\r\n";
}

bool SmtpMailer::send(const Mail& mail) {
  CURL* curl = curl_easy_init();
  if (!curl) return false;
  std::string payload = message(mail, static_cast<long long>(std::time(nullptr)));
  Reader reader{&payload};
  // The recipient list holds the one address, wrapped in angle brackets.
  curl_slist* rcpt = curl_slist_append(nullptr, ("<" + mail.to + ">").c_str());
  std::string from = from_;
  // For a sender like "Name <a@b>", the envelope sender is the part from '<' onward; a bare
  // address is used as it is.
  if (auto lt = from.find('<'); lt != std::string::npos) from = from.substr(lt);
  curl_easy_setopt(curl, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, read_cb);
  curl_easy_setopt(curl, CURLOPT_READDATA, &reader);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  // Signals are off, so the timeouts work in any thread. The connection may take up to 10 s and
  // the whole conversation up to 30 s.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  CURLcode rc = curl_easy_perform(curl);
  if (rc != CURLE_OK) std::cerr << "tovira-backend: mail to the SMTP server failed: " << curl_easy_strerror(rc) << "\n";
  // Freed after the transfer ends, whether it succeeded or not.
  curl_slist_free_all(rcpt);
  curl_easy_cleanup(curl);
  return rc == CURLE_OK;
}

}  // namespace tovira::backend
