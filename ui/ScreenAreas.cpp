#include "ui/ScreenAreas.h"

#include <QGuiApplication>
#include <QScreen>

namespace tarvo {

std::vector<DesktopRect> AvailableScreenAreas() {
    std::vector<DesktopRect> screens;
    const auto add = [&screens](const QScreen* screen) {
        const QRect r = screen->availableGeometry();
        screens.push_back({r.x(), r.y(), r.width(), r.height()});
    };
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary)
        add(primary);
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen != primary)
            add(screen);
    }
    return screens;
}

}  // namespace tarvo
