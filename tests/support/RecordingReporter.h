#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "web/RequestSetup.h"

namespace tarvo::test {

// Keeps every log line and status text a reader reports (from any thread). Read the members
// directly once the reader has ended, or take copies with Logs() while it may still run.
class RecordingReporter : public WebReporter {
  public:
    void Log(const std::string& line) override {
        std::lock_guard lock(mutex);
        logs.push_back(line);
    }
    void Status(const std::string& text) override {
        std::lock_guard lock(mutex);
        statuses.push_back(text);
    }
    std::vector<std::string> Logs() const {
        std::lock_guard lock(mutex);
        return logs;
    }

    mutable std::mutex mutex;
    std::vector<std::string> logs;
    std::vector<std::string> statuses;
};

}  // namespace tarvo::test
