/*
 * Answers the GET requests of a small bulletin board and its single-picture pages with HTML built
 * from the tables in BoardSite.h. Handle picks the page by path, the helpers write its text, and a
 * false result leaves the address to the caller. The one state kept is the flag that makes the
 * last post fail the first time it is asked for.
 */
#include "tools/demo-site/BoardSite.h"

#include <httplib.h>

namespace tarvo::demo {

namespace {

void Html(httplib::Response& res, const std::string& text) {
    res.status = 200;
    res.set_content(text, "text/html");
}

std::string IndexPage() {
    // Titles go in unchanged, since the table already holds them escaped for HTML.
    const auto link = [](const BoardPost& p) {
        return std::string("<td><a href=\"") + p.path + ".html\">" + p.title + "</a></td>";
    };
    std::string page = "<html><body><table>\r\n";
    page += "<tr>" + link(kBoardPosts[0]) + "</tr>\r\n";
    page += "<tr>" + link(kBoardPosts[1]) + link(kBoardPosts[2]) + "</tr>\r\n";
    page += "<tr><td>(no post)</td></tr>\r\n";
    page += "<tr>" + link(kBoardPosts[3]) + "</tr>\r\n";
    page += "</table></body></html>\r\n";
    return page;
}

std::string PostPage(const std::string& base, std::size_t post) {
    std::string page = "<html><body>\r\n<div id=\"main-content\"><pre>Author: demo (Demo)\r\n";
    page += "Title: " + std::string(kBoardPosts[post].title) + "\r\n";
    switch (post) {
        case 0:
            page += "Two pictures follow.\r\n";
            for (const char* key : kBoardPictureKeys)
                page += base + "/album/show.php?i=" + key + "\r\n";
            break;
        case 1:
            // Two of these entities are themselves escaped, so decoding the line once still leaves
            // entity text in it.
            page += "I &amp;lt;3 &quot;demo&quot; &amp;amp; it&#039;s &gt; all\r\n";
            break;
        default:
            page += "Just text.\r\n";
            break;
    }
    page += "</pre></div>\r\n";
    // A picture address outside the post's own block: a reader that searches the whole page would
    // take it for one of the post's.
    page += "<p>after the post " + base + "/album/show.php?i=demo1</p>\r\n</body></html>\r\n";
    return page;
}

}  // namespace

bool BoardSite::Handle(const std::string& base, const httplib::Request& req,
                       httplib::Response& res) {
    if (req.method != "GET")
        return false;
    if (req.path == "/bbs/Beauty/index.html") {
        Html(res, IndexPage());
        return true;
    }
    for (std::size_t i = 0; i < kBoardPosts.size(); ++i) {
        if (req.path != std::string(kBoardPosts[i].path) + ".html")
            continue;
        // The index test comes first, so only a request for this post sets the flag; exchange
        // gives the 404 to just one of several simultaneous requests.
        if (i == 3 && !missingAnswered_.exchange(true)) {
            res.status = 404;
            res.set_content("<html><body><h1>404 Not Found</h1></body></html>\n", "text/html");
            return true;
        }
        Html(res, PostPage(base, i));
        return true;
    }
    if (req.path == "/album/show.php") {
        const std::string key = req.get_param_value("i");
        for (std::size_t k = 0; k < std::size(kBoardPictureKeys); ++k) {
            if (key != kBoardPictureKeys[k])
                continue;
            // File names count from 1 and the table from 0: key demo1 has index 0 and shows 1.jpg.
            const std::string src =
                base + "/pics/demo/5101/" + std::to_string(kBoardPictureIndex[k] + 1) + ".jpg";
            Html(res, "<html><body>\r\n<div><img id='DisplayImage' src='" + src +
                          "' border=0></div>\r\n</body></html>\r\n");
            return true;
        }
        return false;
    }
    return false;
}

}  // namespace tarvo::demo
