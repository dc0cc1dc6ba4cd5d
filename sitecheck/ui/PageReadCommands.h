#pragma once

#include <QString>
#include <vector>

#include "sitecheck/ui/CheckWindow.h"

namespace tarvo {

class AppState;
class FetchRow;
class Prompts;
class SectionWorkbench;
struct PictureFetch;

// What the page commands need of the section check window beside what every command class
// does: its workbench, the input the report is made of, and the picture addresses fetched
// with a page.
class PageReadWindow : public CheckWindow {
  public:
    // The section's workbench; null when none could be read.
    virtual const SectionWorkbench* Workbench() const = 0;
    // The page with the fetch row's account, album and page number.
    virtual SectionCheckInput Input() const = 0;
    // A fetched page's first picture addresses as they were fetched with it.
    virtual void SetPictureFetches(std::vector<PictureFetch>&& fetches) = 0;

  protected:
    ~PageReadWindow() = default;
};

// The commands of the section check window's fetch row that bring in the page checked: the
// address in the address box fetched as the section fetches it ("讀取網址"), or a saved page read
// from a file ("開啟檔案...").
class PageReadCommands {
  public:
    PageReadCommands(AppState& state, Prompts& prompts, FetchRow& row, PageReadWindow& window)
        : state_(state), prompts_(prompts), row_(row), window_(window) {}

    void Button1Click();  // 讀取網址
    void Button2Click();  // 開啟檔案
    // Reads a saved page as Button2 does with the file chosen.
    void LoadPageFile(const QString& file);

  private:
    AppState& state_;
    Prompts& prompts_;
    FetchRow& row_;
    PageReadWindow& window_;
};

}  // namespace tarvo
