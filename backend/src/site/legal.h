#pragma once
// The legal pages of the web site: privacy policy and terms of use, in
// German and English. Each is a title and the HTML of the page body.
#include <string>

namespace tovira::backend {

struct LegalPage {
  std::string title;
  std::string body;
};

LegalPage legal_page(bool english, bool privacy);

}  // namespace tovira::backend
