#pragma once

#include <atomic>
#include <cstdint>

namespace tarvo {

// The settings the download threads read while they run, as copies any thread may read. The
// program state keeps them current: every settings change, the speed box and the thread chosen
// in the thread list go through it.
class LiveSettings {
  public:
    int SpeedLimit() const { return speedLimit_.load(); }
    int SelectedThread() const { return selectedThread_.load(); }
    bool UseSaveImg() const { return useSaveImg_.load(); }
    int FileNameFormat() const { return fileNameFormat_.load(); }
    bool UseGetWretchOrgPic() const { return useWretchOrgPic_.load(); }
    int RetryCount() const { return retryCount_.load(); }
    bool SkipSavedPictures() const { return skipSaved_.load(); }

    void SetSpeedLimit(int kbps) { speedLimit_.store(kbps); }
    void SetSelectedThread(int threadNo) { selectedThread_.store(threadNo); }
    void Publish(bool useSaveImg, std::int32_t fileNameFormat, bool useWretchOrgPic) {
        useSaveImg_.store(useSaveImg);
        fileNameFormat_.store(fileNameFormat);
        useWretchOrgPic_.store(useWretchOrgPic);
    }
    void PublishRetries(int retryCount, bool skipSavedPictures) {
        retryCount_.store(retryCount);
        skipSaved_.store(skipSavedPictures);
    }

  private:
    std::atomic<int> speedLimit_{0};
    std::atomic<int> selectedThread_{1};
    std::atomic<bool> useSaveImg_{true};
    std::atomic<int> fileNameFormat_{0};
    std::atomic<bool> useWretchOrgPic_{false};
    std::atomic<int> retryCount_{0};
    std::atomic<bool> skipSaved_{false};
};

}  // namespace tarvo
