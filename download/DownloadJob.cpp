/*
 * Splits an album's pages between download threads and turns the counters those threads share into
 * figures and Big5 texts for the user. While a job runs, ProgressOf copies its counters into a
 * JobProgress, from which SecondsLeft makes an estimate and ProgressLine the status line. At the
 * end, SummariseJob reduces the same JobRun to a JobEnd, which JobEndText and JobEndTrayPrefix put
 * into words. The functions keep no state and only read the run, so they take no lock.
 */
#include "download/DownloadJob.h"

#include <algorithm>

#include "base/TextDecoding.h"

namespace tarvo {

std::vector<PageRange> SplitPages(int pageCount) {
    if (pageCount < 1)
        return {};
    // Halving a single page would give an empty first range, {1, 0}.
    if (pageCount == 1)
        return {PageRange{1, 1}};
    // An odd page goes to the second range: 5 pages give {1, 2} and {3, 5}.
    const int half = pageCount / 2;
    return {PageRange{1, half}, PageRange{half + 1, pageCount}};
}

JobEnd SummariseJob(const JobRun& run) {
    // The counters are loaded one by one, not as one snapshot, so they are sure to agree only once
    // the job's threads have stopped changing them.
    JobEnd end;
    end.found = run.PicturesFound.load();
    end.failed = run.PicturesFailed.load();
    end.skipped = run.PicturesSkipped.load();
    end.partial = run.PicturesPartial.load();
    // The order decides: a stop outranks every count, and found == 0 must come before failed >=
    // found, which 0 >= 0 would also satisfy.
    if (run.StopRequested.load())
        end.kind = JobEndKind::Cancelled;
    else if (end.found == 0)
        end.kind = JobEndKind::NoPictures;
    else if (end.failed >= end.found)
        end.kind = JobEndKind::AllFailed;
    else if (end.failed > 0)
        end.kind = JobEndKind::SomeFailed;
    return end;
}

bool AlbumComplete(const JobRun& run) {
    return !run.StopRequested.load() && run.PagesFailed.load() == 0 &&
           run.PicturesFound.load() > 0 && run.PicturesFailed.load() == 0 &&
           run.PicturesNotSaved.load() == 0;
}

JobProgress ProgressOf(const JobRun& run) {
    // A picture that was fetched but could be written under neither name counts as failed here.
    return {run.PicturesEnded.load(), run.PicturesListed.load(),
            run.PicturesFailed.load() + run.PicturesNotSaved.load()};
}

std::optional<int> SecondsLeft(const JobProgress& progress, std::int64_t elapsedMs) {
    if (progress.total <= 0 || progress.done < 2 || elapsedMs < 2000 ||
        progress.done >= progress.total)
        return std::nullopt;
    const std::int64_t left = progress.total - progress.done;
    // Both divisions round up. With 3 of 10 pictures ended after 4000 ms, 7 are left: 28002 / 3
    // gives 9334 ms, then 10333 / 1000 gives 10 seconds.
    const std::int64_t ms = (elapsedMs * left + progress.done - 1) / progress.done;
    return static_cast<int>((ms + 999) / 1000);
}

std::string DurationText(int seconds) {
    seconds = std::max(seconds, 0);
    if (seconds >= 3600) {
        // From an hour on the seconds are dropped: 7325 gives 2 hours 2 minutes, and 3630 just 1
        // hour.
        const int minutes = (seconds % 3600) / 60;
        return std::to_string(seconds / 3600) + Big5(" 小時") +
               (minutes > 0 ? " " + std::to_string(minutes) + Big5(" 分") : std::string());
    }
    if (seconds >= 60) {
        const int rest = seconds % 60;
        return std::to_string(seconds / 60) + Big5(" 分") +
               (rest > 0 ? " " + std::to_string(rest) + Big5(" 秒") : std::string());
    }
    return std::to_string(seconds) + Big5(" 秒");
}

std::string ProgressLine(int batchPosition, int batchSize, const JobProgress& progress,
                         std::optional<int> secondsLeft) {
    if (progress.total <= 0)
        return {};
    std::string line;
    // The larger of size and position is shown, so the position never exceeds the total.
    if (batchPosition > 0)
        line = Big5("批次 ") + std::to_string(batchPosition) + "/" +
               std::to_string(std::max(batchSize, batchPosition)) + Big5("，");
    line += Big5("圖片 ") + std::to_string(progress.done) + "/" + std::to_string(progress.total);
    if (secondsLeft)
        line += Big5("，約剩 ") + DurationText(*secondsLeft);
    return line;
}

namespace {

// "略過 N 張已下載的圖片" when pictures were skipped, else empty.
std::string SkippedText(const JobEnd& end) {
    return end.skipped > 0 ? Big5("略過 ") + std::to_string(end.skipped) + Big5(" 張已下載的圖片")
                           : std::string();
}

// "N 張圖片只下載了一部分" after "，" when pictures were left partial, else empty.
std::string PartialText(const JobEnd& end) {
    // Brings its own leading comma, unlike SkippedText, whose callers add one.
    return end.partial > 0
               ? Big5("，") + std::to_string(end.partial) + Big5(" 張圖片只下載了一部分")
               : std::string();
}

}  // namespace

std::string JobEndText(const JobEnd& end, bool mayNeedPassword) {
    switch (end.kind) {
        case JobEndKind::Done:
            return end.skipped > 0 ? Big5("處理完成，") + SkippedText(end) + "."
                                   : Big5("處理完成.");
        case JobEndKind::Cancelled:
            return Big5("下載已取消") + PartialText(end) + ".";
        case JobEndKind::SomeFailed:
            return Big5("處理完成，") + std::to_string(end.failed) + "/" +
                   std::to_string(end.found) + Big5(" 張圖片下載失敗") + PartialText(end) +
                   (end.skipped > 0 ? Big5("，") + SkippedText(end) : std::string()) + ".";
        case JobEndKind::AllFailed:
            return Big5("下載失敗：") + std::to_string(end.found) + Big5(" 張圖片都無法取得") +
                   PartialText(end) + ".";
        case JobEndKind::NoPictures:
            return Big5("相簿中沒有找到圖片.") +
                   (mayNeedPassword ? Big5("此相簿可能需要密碼.") : std::string());
    }
    // Reached only by a value outside the enumerators, since every case above returns.
    return {};
}

std::string JobEndTrayPrefix(const JobEnd& end) {
    switch (end.kind) {
        case JobEndKind::Done:
            return Big5("下載已完成：");
        case JobEndKind::Cancelled:
            return Big5("下載已取消：");
        case JobEndKind::SomeFailed:
        case JobEndKind::AllFailed:
            return Big5("下載結束，") + std::to_string(end.failed) + Big5(" 張失敗：");
        case JobEndKind::NoPictures:
            return Big5("沒有圖片：");
    }
    return {};
}

}  // namespace tarvo
