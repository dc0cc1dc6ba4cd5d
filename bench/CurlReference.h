#pragma once

// The reference the network benchmarks measure Tarvo against: one curl process fetching the
// addresses one after the other, and the connections the demo site saw.

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "bench/BenchUtil.h"
#include "tools/demo-site/DemoSite.h"
#include "web/HttpClient.h"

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

// Connections the demo site saw since its log was cleared (distinct client ports).
inline std::size_t Connections(const tarvo::demo::DemoSite& site) {
    std::set<int> ports;
    for (const auto& r : site.Requests())
        ports.insert(r.remotePort);
    return ports.size();
}

}  // namespace tarvo::bench
