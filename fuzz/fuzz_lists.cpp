// The remembered list files: the download history and the history menu, the album list cache,
// album password files, the proxy list and the range rows of the batch queue.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/FileIO.h"
#include "app/History.h"
#include "web/AlbumList.h"
#include "fuzz/FuzzSupport.h"
#include "queue/AlbumPasswords.h"
#include "queue/BatchQueue.h"
#include "web/AlbumListCache.h"
#include "web/RequestSetup.h"

using namespace tarvo;

namespace {

void History(std::string_view bytes) {
    // The same bytes serve first as history lines and then, through a file, as a saved menu.
    HistoryList history(SplitLines(bytes));
    std::size_t accounts = 0;
    for (const std::string& line : history.Lines()) {
        // The counter rises only on lines starting with "$", so four accounts at most are looked
        // up, however many other lines lie between them.
        if (!line.empty() && line[0] == '$' && ++accounts <= 4)
            AlbumLineHasAlbum(history.AlbumLine(line.substr(1)), "5101");
    }
    // Whatever the input left in the list, a download just recorded must be found again under its
    // account.
    history.RecordDownload("demo", "5101");
    if (!AlbumLineHasAlbum(history.AlbumLine("demo"), "5101"))
        __builtin_trap();

    static const std::filesystem::path ui = fuzz::TempFolder() / "UI";
    fuzz::WriteInputFile(ui / HistoryMenu::FileName("DemoBig5"), bytes);
    HistoryMenu menu;
    menu.Build({"DemoBig5"}, ui);
    menu.AddAccount(0, "demo");
    menu.RemoveAccount(0, "demo");
}

// The rows of a cache line's body read the plain (quadratic) way: each piece cut at ";" is
// joined to the row so far, and the joined row is searched again for its last two commas.
std::vector<AlbumEntry> PlainRows(std::string_view body) {
    std::vector<AlbumEntry> rows;
    // Text carried over from pieces that did not yet hold two commas. "a,1,2;b;c,3,4;" gives the
    // row a / 1 / 2; then "b" has no comma and becomes "b;", and the next piece makes it
    // "b;c,3,4", which gives b;c / 3 / 4. Text after the last ";" gives no row.
    std::string row;
    for (std::size_t end; (end = body.find(';')) != std::string_view::npos;
         body.remove_prefix(end + 1)) {
        row.append(body.substr(0, end));
        const std::size_t number = row.rfind(',');
        // With the last comma at 0 there is no room for another before it, and number - 1 would
        // wrap round to npos, making rfind search the whole row and find the same comma again.
        const std::size_t pics = number == std::string::npos || number == 0
                                     ? std::string::npos
                                     : row.rfind(',', number - 1);
        if (pics == std::string::npos) {
            row += ';';
            continue;
        }
        rows.push_back({row.substr(0, pics), row.substr(pics + 1, number - pics - 1),
                        row.substr(number + 1), "", 0});
        row.clear();
    }
    return rows;
}

void Cache(std::string_view bytes) {
    static const std::filesystem::path folder = fuzz::TempFolder() / "albumList";
    fuzz::WriteInputFile(folder / AlbumListCache::FileName("DemoBig5"), bytes);
    AlbumListCache cache;
    cache.Load(folder, "DemoBig5");
    std::vector<std::string> accounts;
    for (const std::string& line : cache.Lines()) {
        // The account is the text between the first "[" and the next "];". Four accounts at most
        // are kept, since each one is searched for through all the lines again below.
        const std::size_t open = line.find('[');
        const std::size_t close = line.find("];", open);
        if (open != std::string::npos && close != std::string::npos && accounts.size() < 4)
            accounts.push_back(line.substr(open + 1, close - open - 1));
    }
    for (const std::string& account : accounts) {
        const auto rows = cache.Find(account);
        if (!rows)
            __builtin_trap();  // the line that names it is there
        const std::string key = "[" + account + "];";
        // Only the first line holding the key is compared with what Find gave; every path past the
        // key check leaves this loop.
        for (const std::string& line : cache.Lines()) {
            const std::size_t at = line.find(key);
            if (at == std::string::npos)
                continue;
            std::string_view body = std::string_view(line).substr(at + key.size());
            // The closing tag is three characters longer than the account: "[/demo]" is 7 for the
            // 4 of "demo". A damaged line may lack it, and then the body runs to the line's end.
            if (body.ends_with("[/" + account + "]"))
                body.remove_suffix(account.size() + 3);
            // This skips only the comparison with the plain reading; the round trip below still
            // runs.
            if (body.size() > 1024)
                break;  // the plain reading is slow on long damaged lines
            const std::vector<AlbumEntry> plain = PlainRows(body);
            if (plain.size() != rows->size())
                __builtin_trap();
            for (std::size_t k = 0; k < plain.size(); ++k) {
                // Only these three fields come from the line; PlainRows fills the other two with
                // fixed values, so they are not compared.
                if (plain[k].title != (*rows)[k].title || plain[k].pics != (*rows)[k].pics ||
                    plain[k].number != (*rows)[k].number)
                    __builtin_trap();
            }
            break;
        }
        // Rows stored under a fresh account come back as they were.
        bool plain = true;
        // Rows with a ";" in a title, such as "b;c" above, stay out of the round trip, because ";"
        // also ends a row.
        for (const AlbumEntry& row : *rows)
            plain = plain && row.title.find(';') == std::string::npos;
        if (!plain || rows->empty())
            continue;
        AlbumListCache fresh;
        fresh.Store("fuzz", *rows);
        const auto again = fresh.Find("fuzz");
        if (!again || again->size() != rows->size())
            __builtin_trap();
        for (std::size_t k = 0; k < rows->size(); ++k) {
            if ((*again)[k].title != (*rows)[k].title || (*again)[k].pics != (*rows)[k].pics ||
                (*again)[k].number != (*rows)[k].number)
                __builtin_trap();
        }
    }
}

void Passwords(std::string_view bytes) {
    static const std::filesystem::path file = fuzz::TempFolder() / "DemoBig5_demo.pwd";
    fuzz::WriteInputFile(file, bytes);
    // Three slots, while the file may hold fewer, as many or more lines than that.
    std::vector<std::string> passwords(3);
    ApplyPasswordLines(passwords, ReadPasswordFile(file));
}

void RangeAndProxies(fuzz::Input& in) {
    const std::string_view begin = in.Until('\n');
    const std::string_view end = in.Until('\n');
    try {
        // Input that gives no range, or text that fails to convert, skips the queue and goes on to
        // the proxy lines.
        if (const auto numbers = RangeAlbumNumbers(begin, end)) {
            BatchQueue queue;
            queue.Append(RangeRows("demo", *numbers));
            // Which of these rows exist depends on the length of the range, so the list can mix
            // present rows with ones past the end.
            queue.Remove({0, 2, 5, 100000});
            queue.RemoveHead();
        }
    } catch (const ConversionError&) {
    }
    for (const std::string& line : SplitLines(in.Rest())) {
        // Caught for each line, so one bad proxy text does not keep the lines after it from being
        // parsed.
        try {
            ParseProxyText(line);
        } catch (const ConversionError&) {
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    // The first byte picks the reader and is not part of its bytes: 6 % 4 is 2, so a 6 leads to
    // the password file.
    switch (in.Byte() % 4) {
        case 0:
            History(in.Rest());
            break;
        case 1:
            Cache(in.Rest());
            break;
        case 2:
            Passwords(in.Rest());
            break;
        default:
            RangeAndProxies(in);
            break;
    }
    return 0;
}
