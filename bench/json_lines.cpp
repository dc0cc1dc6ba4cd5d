// A JSON page turned into lines: the program's JsonLines (simdjson) against the same walk written
// on nlohmann-json's event parser.
//
// Prints, for a 10 MB JSON of albums (nested objects, arrays, titles with escaped Unicode):
//   the lines both walks give (they must be the same),
//   the median time of each (goal for JsonLines: at most 0.2 s).
// Each figure is the median of several runs made in this one go.

#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/JsonLines.h"
#include "bench/BenchUtil.h"

using tarvo::bench::Clock;
using tarvo::bench::Median;
using tarvo::bench::Seconds;

namespace {

// About `bytes` of albums, each with its pictures.
std::string AlbumsJson(std::size_t bytes) {
    std::string json = "{\"account\":{\"name\":\"demo\",\"since\":2009},\"albums\":[";
    for (int a = 0; json.size() < bytes; ++a) {
        if (a > 0)
            json += ',';
        const std::string n = std::to_string(a);
        json += "{\"id\":\"album-" + n + "\",\"title\":\"\\u5317\\u6d77\\u9053 " + n +
                " \\\"trip\\\" \\ud83d\\uddfb\",\"count\":24,\"public\":true,\"cover\":null,"
                "\"size\":{\"w\":1920,\"h\":1080.5},\"pictures\":[";
        for (int p = 0; p < 24; ++p) {
            if (p > 0)
                json += ',';
            json += "{\"src\":\"https:\\/\\/img.example\\/a" + n + "\\/" + std::to_string(p) +
                    ".jpg\",\"caption\":\"Caf\\u00e9 line\\none\"}";
        }
        json += "]}";
    }
    json += "],\"next\":\"\\/api\\/albums?cursor=abc\"}";
    return json;
}

void OnOneLine(std::string& out, std::string_view text) {
    const std::size_t from = out.size();
    out.append(text);
    for (std::size_t i = from; i < out.size(); ++i) {
        if (out[i] == '\r' || out[i] == '\n' || out[i] == '\0')
            out[i] = ' ';
    }
}

// The same lines from nlohmann-json's event parser (SAX), which builds no document. Whole numbers
// come as values, so they are written back in decimal ("-0" would read "0").
class NlohmannLines : public nlohmann::json_sax<nlohmann::json> {
  public:
    explicit NlohmannLines(std::vector<std::string>& lines) : lines_(lines) {}

    bool null() override { return Emit("null"); }
    bool boolean(bool val) override { return Emit(val ? "true" : "false"); }
    bool number_integer(number_integer_t val) override { return Emit(std::to_string(val)); }
    bool number_unsigned(number_unsigned_t val) override { return Emit(std::to_string(val)); }
    bool number_float(number_float_t, const string_t& s) override { return Emit(s); }
    bool string(string_t& val) override { return Emit(val); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return Open(false); }
    bool key(string_t& val) override {
        path_.resize(frames_.back().keep);
        if (frames_.size() > 1)
            path_ += '.';
        OnOneLine(path_, val);
        return true;
    }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t) override { return Open(true); }
    bool end_array() override { return Close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    struct Frame {
        std::size_t keep;
        bool array;
        std::size_t next;
    };
    // Before a value in an array: its index.
    void Index() {
        if (frames_.empty() || !frames_.back().array)
            return;
        Frame& f = frames_.back();
        path_.resize(f.keep);
        path_ += '[';
        path_ += std::to_string(f.next++);
        path_ += ']';
    }
    bool Open(bool array) {
        if (frames_.size() >= tarvo::kMaxJsonDepth)
            return false;
        Index();
        frames_.push_back({path_.size(), array, 0});
        return true;
    }
    bool Close() {
        path_.resize(frames_.back().keep);
        frames_.pop_back();
        return true;
    }
    bool Emit(std::string_view text) {
        Index();
        std::string line;
        line.reserve(path_.size() + 1 + text.size());
        line.append(path_).push_back('=');
        OnOneLine(line, text);
        lines_.push_back(std::move(line));
        return true;
    }

    std::vector<std::string>& lines_;
    std::string path_;
    std::vector<Frame> frames_;
};

std::optional<std::vector<std::string>> NlohmannJsonLines(const std::string& json) {
    std::vector<std::string> lines;
    NlohmannLines sax(lines);
    if (!nlohmann::json::sax_parse(json, &sax))
        return std::nullopt;
    return lines;
}

template <class F>
double MedianSeconds(int runs, F&& run) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        run();
        times.push_back(Seconds(start));
    }
    return Median(times);
}

}  // namespace

int main() {
    const std::string json = AlbumsJson(10 * 1024 * 1024);
    const auto ours = tarvo::JsonLines(json);
    const auto other = NlohmannJsonLines(json);
    if (!ours || !other || *ours != *other) {
        std::printf("json_lines: the two walks disagree (%s, %s)\n", ours ? "ok" : "no JSON",
                    other ? "ok" : "no JSON");
        return 1;
    }
    std::printf("json_lines: %.1f MB of albums, %zu lines\n",
                static_cast<double>(json.size()) / (1024.0 * 1024.0), ours->size());
    std::size_t sink = 0;
    const double simd = MedianSeconds(7, [&] { sink += tarvo::JsonLines(json)->size(); });
    const double nlohmann = MedianSeconds(7, [&] { sink += NlohmannJsonLines(json)->size(); });
    std::printf("  JsonLines (simdjson):  %.3f s (goal: at most 0.2 s)\n", simd);
    std::printf("  nlohmann-json (SAX):   %.3f s (%.1f times as long)\n", nlohmann,
                nlohmann / simd);
    return sink == 0 ? 1 : 0;
}
