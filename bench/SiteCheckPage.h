#pragma once

#include <string>

namespace tarvo::bench {

// The large page of the section check benchmarks (about 1.7 MB): 20000 album lines, each with an
// album number, a title and a picture address, and one line of 20000 album numbers side by side.
inline std::string SiteCheckBenchPage() {
    std::string page;
    for (int i = 0; i < 20000; ++i) {
        const std::string n = std::to_string(i);
        // The picture first: its address ends at the line's first ">" (Right_str_imgDl).
        page += "<img src=http://p.example/" + n + ".jpg><a book=" + n + " title=t" + n + ">\r\n";
    }
    for (int i = 0; i < 20000; ++i)
        page += "<a book=" + std::to_string(i) + " title=t>";
    page += "\r\n";
    return page;
}

}  // namespace tarvo::bench
