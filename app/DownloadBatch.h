#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "download/DownloadJob.h"
#include "queue/QueueFile.h"
#include "web/AlbumListReader.h"

namespace tarvo {

class AppState;

// The use cases that every front end of the downloads (the window, tarvo-get) runs on the
// program state the same way.

// How the album of the job that just ended ended, in the words the user reads (Big5).
struct AlbumEndReport {
    JobEnd end;
    std::string text;        // the status line and the end of the pop-up notice (JobEndText)
    std::string trayPrefix;  // before "account:title" in the tray hint (JobEndTrayPrefix)
};
// Of the job record's most recent run; called at the job's completion, before the queue moves on.
AlbumEndReport ReportAlbumEnd(AppState& state);

// What the end of a completed list read of an account did.
struct ListReadEnd {
    std::string line;               // ListReadEndLine (Big5)
    bool failed = false;            // no page came: the account's cached list was kept
    bool addToHistoryMenu = false;  // the last page held albums: the account joins the menu
};
// Unless no page came, the album list's rows become the account's line of the album list cache.
ListReadEnd EndListRead(AppState& state, const std::string& account,
                        const ListReadOutcome& outcome);

// The batch a run of albums downloads, with the queue file the last run left: the albums it left
// unfinished (AlbumsToGoOn) come first. When they are all among the albums asked for, the run
// goes on with them alone (the others were finished before it stopped); otherwise the albums
// asked for that are not among them follow. A password the queue file does not hold (one given
// for a run only) comes from the album asked for. With `onlyUnfinished` the albums asked for are
// only those not downloaded yet (none of them was finished before the stop), so all of them
// follow, also when the albums left are among them.
struct BatchPlan {
    std::vector<QueueRow> rows;
    bool goesOn = false;  // the batch takes up albums the last run left
};
BatchPlan PlanBatch(const SavedQueue& saved, const std::vector<QueueRow>& wanted,
                    bool onlyUnfinished = false);

// The per-user folder of the program's settings file when its own folder cannot be written:
// "Tarvo" in XDG_CONFIG_HOME when that is an absolute path, else in ".config" of the home folder
// (where the window keeps it too). Empty when neither is known.
std::filesystem::path UserConfigFolder(const char* xdgConfigHome, const char* home);

}  // namespace tarvo
