/*
 * Gathers the steps around a download run that do not depend on a window. PlanBatch merges the
 * queue the last run left with the albums now asked for, ReportAlbumEnd reads the job record once
 * an album has ended, and EndListRead stores a list that was read. They work on the AppState or
 * the rows passed in and keep nothing between calls.
 */
#include "app/DownloadBatch.h"

#include <algorithm>

#include "app/AppState.h"
#include "download/JobSetUp.h"
#include "plugin/Plugin.h"

namespace tarvo {

namespace {

// An album is identified by account and number together; title and password may differ between two
// rows of the same album.
bool SameAlbum(const QueueRow& a, const QueueRow& b) {
    return a.number == b.number && a.account == b.account;
}

}  // namespace

AlbumEndReport ReportAlbumEnd(AppState& state) {
    const DownloadJob& job = state.Job();
    AlbumEndReport report;
    // A job record without a run gives a default JobEnd, so the texts below are still built.
    report.end = job.Run ? SummariseJob(*job.Run) : JobEnd{};
    // The template copy is asked for only when no picture came and the job had no password.
    const bool mayNeedPassword = report.end.kind == JobEndKind::NoPictures &&
                                 job.Password.empty() &&
                                 PostsAlbumPasswords(state.Plugin().TemplateCopy());
    report.text = JobEndText(report.end, mayNeedPassword);
    report.trayPrefix = JobEndTrayPrefix(report.end);
    return report;
}

ListReadEnd EndListRead(AppState& state, const std::string& account,
                        const ListReadOutcome& outcome) {
    ListReadEnd end;
    end.line = ListReadEndLine(outcome);
    // A read of which no page came keeps the list cached before (a site down, a mistyped account).
    end.failed = outcome.Failed();
    if (end.failed)
        return end;
    state.StoreAlbumList(account);
    end.addToHistoryMenu = outcome.lastPageAlbums > 0;
    return end;
}

BatchPlan PlanBatch(const SavedQueue& saved, const std::vector<QueueRow>& wanted,
                    bool onlyUnfinished) {
    BatchPlan plan;
    plan.rows = AlbumsToGoOn(saved);
    plan.goesOn = !plan.rows.empty();
    const auto asked = [&wanted](const QueueRow& row) {
        return std::find_if(wanted.begin(), wanted.end(),
                            [&row](const QueueRow& w) { return SameAlbum(w, row); });
    };
    bool allAsked = true;
    // The loop runs to its end even after a miss, so that every left row that was asked for gets
    // its missing password and title.
    for (QueueRow& row : plan.rows) {
        const auto it = asked(row);
        if (it == wanted.end()) {
            allAsked = false;
            continue;
        }
        if (row.password.empty())
            row.password = it->password;
        if (row.title.empty())
            row.title = it->title;
    }
    // With 3 and 4 left and 1 to 4 asked for, the plan is 3, 4. With 3 and 5 asked for it becomes
    // 3, 4, 5. The goesOn test matters because allAsked stays true when nothing was left.
    if (plan.goesOn && allAsked && !onlyUnfinished)
        return plan;
    for (const QueueRow& w : wanted) {
        // The search covers rows added by this loop too, so an album asked for twice is queued
        // once.
        const bool there = std::any_of(plan.rows.begin(), plan.rows.end(),
                                       [&w](const QueueRow& row) { return SameAlbum(w, row); });
        if (!there)
            plan.rows.push_back(w);
    }
    return plan;
}

std::filesystem::path UserConfigFolder(const char* xdgConfigHome, const char* home) {
    // An unset or empty variable falls through to the next choice.
    if (xdgConfigHome && *xdgConfigHome == '/')
        return std::filesystem::path(xdgConfigHome) / "Tarvo";
    if (home && *home == '/')
        return std::filesystem::path(home) / ".config" / "Tarvo";
    return {};
}

}  // namespace tarvo
