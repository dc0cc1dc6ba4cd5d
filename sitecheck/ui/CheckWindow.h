#pragma once

#include <QString>
#include <utility>

#include "sitecheck/SectionCheck.h"

class QWidget;

namespace tarvo {

// What each command class of the section check window needs of the window: the parent of its
// prompts, the fetch state, the page it checks, the report and its status line.
class CheckWindow {
  public:
    // The window, the parent of the commands' prompts.
    virtual QWidget* Window() = 0;
    // A fetch runs: another one does nothing. FetchStarted and FetchEnded bracket one
    // (FetchScope), the address named in the status line meanwhile.
    virtual bool FetchRunning() const = 0;
    virtual void FetchStarted(const QString& address) = 0;
    virtual void FetchEnded() = 0;
    // The page becomes the one checked, in place of the page and all that was known of it (the
    // account, album and page number stay the fetch row's).
    virtual void TakePage(SectionCheckInput&& page) = 0;
    void TakeFetchedPage(FetchedPage&& page) {
        SectionCheckInput input;
        std::move(page).Into(input);
        TakePage(std::move(input));
    }
    // The report made anew and shown.
    virtual void Recheck() = 0;
    // The status line (Label1).
    virtual void Tell(const QString& text) = 0;

  protected:
    ~CheckWindow() = default;
};

// A fetch run by a command, for the length of its scope.
class FetchScope {
  public:
    FetchScope(CheckWindow& window, const QString& address) : window_(window) {
        window_.FetchStarted(address);
    }
    ~FetchScope() { window_.FetchEnded(); }
    FetchScope(const FetchScope&) = delete;
    FetchScope& operator=(const FetchScope&) = delete;

  private:
    CheckWindow& window_;
};

}  // namespace tarvo
