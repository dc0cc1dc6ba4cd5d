#include "download/DownloadJob.h"

namespace tarvo {

std::vector<PageRange> SplitPages(int pageCount) {
    if (pageCount < 1)
        return {};
    if (pageCount == 1)
        return {PageRange{1, 1}};
    const int half = pageCount / 2;
    return {PageRange{1, half}, PageRange{half + 1, pageCount}};
}

}  // namespace tarvo
