#pragma once
// Outgoing mail. The stand-in hands invitation mails to an SMTP server (a
// local mailbox in tests and ./run); the interface lets contract tests record
// or fail deliveries without a server.
#include <string>

namespace tovira::backend {

struct Mail {
  std::string to;       // one address, already checked and lower-cased
  std::string subject;  // UTF-8, one line
  std::string text;     // UTF-8 plain text body
};

class Mailer {
 public:
  virtual ~Mailer() = default;
  // Delivers `mail`; false when the server refused it or could not be reached.
  // May block for the length of one SMTP conversation: callers must not hold
  // the store's lock.
  virtual bool send(const Mail& mail) = 0;
};

// SMTP through libcurl to `url` ("smtp://127.0.0.1:2525"), from `from`.
class SmtpMailer : public Mailer {
 public:
  SmtpMailer(std::string url, std::string from) : url_(std::move(url)), from_(std::move(from)) {}
  bool send(const Mail& mail) override;
  // The RFC 5322 message `send` transmits (headers, blank line, body with CRLF
  // line ends and dot-stuffing left to libcurl).
  std::string message(const Mail& mail, long long now_s) const;

 private:
  std::string url_;
  std::string from_;
};

}  // namespace tovira::backend
