#pragma once

#include <httplib.h>

#include <string>
#include <vector>

// The demo update site, served beside the demo album site:
//   /update/<version>/ver.txt        the version text <version> (no line end); the version
//                                    "lineend" answers "0.8.6" followed by CR LF
//   /update/info.txt                 the news text (Big5, CR LF line ends)
//   /update/bak.txt                  the fallback text (Big5, CR LF line ends)
//   /update/files/Tarvo.<v>.rar      an archive (the same bytes for every version)
// Anything else under /update/ answers 404 (so /update/missing/ is a folder without archives).
namespace tarvo::demo {

// Answers the request when it is one of the update site's; false for every other path.
bool ServeUpdateSite(const httplib::Request& req, httplib::Response& res);

// What the site serves, for tests: the lines of the news and fallback texts (UTF-8) and the
// archive's bytes.
std::vector<std::string> UpdateNewsLinesUtf8();
std::vector<std::string> UpdateFallbackLinesUtf8();
std::string UpdateArchiveBytes();

}  // namespace tarvo::demo
