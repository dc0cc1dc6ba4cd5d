#pragma once

// One JSON object on one line, built field by field; its texts (UTF-8) are written by JsonQuoted,
// so that every line parses.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/JsonText.h"

namespace tarvo::get {

class JsonLine {
  public:
    explicit JsonLine(std::string_view event) { Text("event", event); }
    JsonLine& Text(std::string_view key, std::string_view value) {
        return Raw(key, JsonQuoted(value));
    }
    JsonLine& Number(std::string_view key, std::int64_t value) {
        return Raw(key, std::to_string(value));
    }
    JsonLine& Bool(std::string_view key, bool value) { return Raw(key, value ? "true" : "false"); }
    // The object with its closing brace and the line end.
    std::string Line() const { return body_ + "}\n"; }

  private:
    JsonLine& Raw(std::string_view key, const std::string& value) {
        body_ += body_.size() > 1 ? "," : "";
        body_ += JsonQuoted(key);
        body_ += ':';
        body_ += value;
        return *this;
    }
    std::string body_ = "{";
};

}  // namespace tarvo::get
