// The board reader: the board's posts in the album list, a post's text in the log and its
// single-picture pages' pictures in the picture box.

#include "app/AppState.h"
#include "app/ui/AlbumListView.h"
#include "app/ui/Commands.h"
#include "app/ui/Controls.h"
#include "app/ui/DownloadPanel.h"
#include "app/ui/LogView.h"
#include "app/ui/Notices.h"
#include "app/ui/TopRow.h"
#include "extras/BoardReader.h"
#include "ui/GuiQueue.h"
#include "ui/QtText.h"

namespace tarvo {

namespace {

BoardAddresses BoardAddressesOf(const AppSettings& s) {
    BoardAddresses a;
    a.board = s.BoardBaseAddress;
    a.albumSite = s.BoardAlbumSiteAddress;
    return a;
}

}  // namespace

void BoardCommands::ReadIndex() {
    if (indexLoading_)
        return;
    indexLoading_ = true;
    struct EndOfRead {
        bool& loading;
        ~EndOfRead() { loading = false; }
    } endOfRead{indexLoading_};
    AppState& state = p_.state;
    p_.log.Clear();
    p_.log.NormalLook();
    p_.log.VerticalScrollBarOn();
    p_.albums.SetMultiSelect(false);
    p_.download.MonitorOff();
    p_.top.ClearAccountAndAlbum();
    p_.top.ClearAddress();
    p_.notices.SetStatusText(QString());
    state.Albums().SetBoardMode(true);
    state.Albums().Clear();
    p_.albums.Clear();

    const BoardAddresses addresses = BoardAddressesOf(state.Settings());
    const WebContext context = p_.ReadContext();
    std::vector<AlbumEntry> rows =
        RunWhileResponsive(p_.gui, [&] { return ReadBoardIndex(addresses, context); });
    // The list may have been read or loaded meanwhile: then the posts are not wanted.
    if (!state.Albums().BoardMode())
        return;
    const int icon = p_.icons.RowIndex(QStringLiteral("ptt_thread"));
    for (AlbumEntry& e : rows)
        e.icon = icon;
    const std::size_t count = rows.size();
    state.Albums().Append(std::move(rows));
    p_.albums.Append(count);
}

void BoardCommands::OpenPost() {
    // A post chosen while another is being read opens when that read ends, so the log and the
    // picture box never mix two posts.
    if (postLoading_) {
        postPending_ = true;
        return;
    }
    postLoading_ = true;
    do {
        postPending_ = false;
        ReadSelectedPost();
    } while (postPending_);
    postLoading_ = false;
}

void BoardCommands::ReadSelectedPost() {
    AppState& state = p_.state;
    if (!state.Albums().BoardMode())
        return;
    const int row = p_.albums.CurrentSelectedRow();
    if (row < 0)
        return;
    const std::string address = state.Albums().Row(static_cast<std::size_t>(row)).number;
    p_.log.Clear();

    const BoardAddresses addresses = BoardAddressesOf(state.Settings());
    const WebContext context = p_.ReadContext();
    RunWhileResponsive(p_.gui, [&] {
        ReadBoardPost(address, addresses, context, [this](std::shared_ptr<DecodedImage> image) {
            p_.gui.Post([this, image] { p_.download.ShowPicture(image); });
        });
    });
}

}  // namespace tarvo
