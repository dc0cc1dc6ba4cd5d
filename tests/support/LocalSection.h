#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace tarvo::test {

// The keys of a site section whose album pages live on a local test server at `site`: the album
// page is "/album/<book>/", further picture pages "/album/<book>/p<page>", each picture address
// stands between <img src=" and " />; every pattern that is not needed never matches.
inline std::map<std::string, std::string> LocalSiteKeys(const std::string& site,
                                                        const std::string& urlPath) {
    return {
        {"Url", site + urlPath},
        {"Referer", site + "/"},
        {"Encode", "big5"},
        {"Cookie_method", "0"},
        {"re_page", "@null@"},
        {"re_book", "@null@"},
        {"re_title", "@null@"},
        {"re_pics", "@null@"},
        {"re_title_sub", "@null@"},
        {"re_page_sub", "@null@"},
        {"Url_imgDl_home", "%null%"},
        {"Referer_imgDl", site + "/album/%book%/"},
        {"Url_imgDl_page_0", site + "/album/%book%/"},
        {"Url_imgDl_page_N", site + "/album/%book%/p@page@"},
        {"Left_str_imgDl", "<img src=\""},
        {"Right_str_imgDl", "\" />"},
        {"re_imgDl_title", "@null@"},
        {"Image_Url_filter", "%null%"},
        {"Image_Url_replace_old", "%null%"},
        {"Image_Url_replace_old_2", "%null%"},
        {"re_Url_imgDl_home", "@null@"},
        {"re_Url_imgDl_comb", "@null@"},
        {"Pwd_Store_post", "0"},
    };
}

// Writes a plugin.ini whose only section, named `section`, holds the keys and is the active one;
// "@site@" in a value stands for `site`. Returns the file's path.
inline std::filesystem::path WriteSection(const std::filesystem::path& folder,
                                          const std::string& section,
                                          const std::map<std::string, std::string>& keys,
                                          const std::string& site = "") {
    const std::filesystem::path file = folder / "plugin.ini";
    std::ofstream ini(file, std::ios::binary);
    ini << "[MAIN]\r\nTYPE=" << section << "\r\n[" << section << "]\r\n";
    for (const auto& [key, value] : keys) {
        std::string v = value;
        for (std::size_t at = 0; (at = v.find("@site@", at)) != std::string::npos;
             at += site.size())
            v.replace(at, 6, site);
        ini << key << "=" << v << "\r\n";
    }
    return file;
}

}  // namespace tarvo::test
