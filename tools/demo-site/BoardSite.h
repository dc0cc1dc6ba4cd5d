#pragma once

#include <atomic>
#include <string>
#include <vector>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

// The demo site's bulletin board and single-picture pages (board and album site base address are
// both the demo site's own BaseUrl()):
//   /bbs/Beauty/index.html               the index: four posts, two of them on one line
//   /bbs/Beauty/<post>.html              a post (see kBoardPosts); the "missing once" post answers
//                                        404 to its first request of each site run
//   /album/show.php?i=<key>              a single-picture page whose picture is picture
//                                        kBoardPictureIndex of demo album 5101
namespace tarvo::demo {

struct BoardPost {
    const char* path;   // "/bbs/Beauty/M.1001.A" (".html" follows)
    const char* title;  // as the index page holds it (HTML)
};

inline const std::vector<BoardPost> kBoardPosts = {
    {"/bbs/Beauty/M.1001.A", "[Demo] two pictures"},
    {"/bbs/Beauty/M.1002.A", "[Demo] entities &lt;3"},
    {"/bbs/Beauty/M.1003.A", "[Demo] text only"},
    {"/bbs/Beauty/M.1004.A", "[Demo] missing once"},
};
// The picture keys of the first post, in the order its lines name them, and the demo album
// 5101 picture (from 0) each page shows.
inline constexpr const char* kBoardPictureKeys[] = {"demo1", "demo2"};
inline constexpr int kBoardPictureIndex[] = {0, 1};

class BoardSite {
  public:
    // Answers the board's and the picture pages' addresses; false for any other address.
    bool Handle(const std::string& base, const httplib::Request& req, httplib::Response& res);

  private:
    std::atomic<bool> missingAnswered_{false};
};

}  // namespace tarvo::demo
