#pragma once

// The reference the network benchmarks measure Tarvo against: one curl process fetching the
// addresses one after the other, and the connections the demo site saw.

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchUtil.h"
#include "favorites/ThumbList.h"
#include "plugin/Plugin.h"
#include "tools/demo-site/DemoSite.h"
#include "web/AlbumListReader.h"
#include "web/HttpClient.h"
#include "web/RequestSetup.h"

namespace tarvo::bench {

// The command of one curl process fetching the addresses one after the other (a config file of
// url lines, written now), with Tarvo's user agent, into /dev/null, or, with a save folder, each
// into a file of its own there (numbered from 1).
inline std::string CurlCommand(const std::vector<std::string>& urls,
                               const std::filesystem::path& config, const std::string& options = "",
                               const std::filesystem::path& saveFolder = {}) {
    std::ofstream out(config, std::ios::binary | std::ios::trunc);
    for (std::size_t i = 0; i < urls.size(); ++i) {
        out << "url = \"" << urls[i] << "\"\n";
        if (!saveFolder.empty())
            out << "output = \"" << (saveFolder / (std::to_string(i + 1) + ".jpg")).string()
                << "\"\n";
    }
    out.close();
    return "curl -sf -m 600 --noproxy '*' -A " + ShellQuote(tarvo::HttpClient::kUserAgent) + " " +
           options + " -K " + ShellQuote(config.string()) +
           (saveFolder.empty() ? " > /dev/null" : "");
}

// The addresses a thumbnail fetch of the account requests, in its order: the account page (page
// count), the list pages, then the `albums` thumbnails the list pages must give.
inline std::vector<std::string> ThumbFetchAddresses(tarvo::TPlugin& registry,
                                                    const std::string& account,
                                                    std::size_t albums) {
    std::vector<std::string> urls;
    urls.push_back(registry.ExpandRuntimeData(account, "").Profile().Url);
    tarvo::TThumbList list(account);
    if (!list.CollectThumbnails(registry, "", tarvo::WebContext{}) || list.Count() != albums)
        throw std::runtime_error("the list pages gave " + std::to_string(list.Count()) +
                                 " thumbnail addresses");
    for (int page = 1; page <= list.Pages(); ++page) {
        registry.SetListPage(page);
        urls.push_back(
            tarvo::ListPageAddress(registry.ExpandRuntimeData(account, "").Profile(), page));
    }
    urls.insert(urls.end(), list.Addresses().begin(), list.Addresses().end());
    return urls;
}

// Connections the demo site saw since its log was cleared (distinct client ports).
inline std::size_t Connections(const tarvo::demo::DemoSite& site) {
    std::set<int> ports;
    for (const auto& r : site.Requests())
        ports.insert(r.remotePort);
    return ports.size();
}

}  // namespace tarvo::bench
