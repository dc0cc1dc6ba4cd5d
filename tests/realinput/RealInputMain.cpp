// Test entry for the real-input tests: an X display of their own with a window manager and a
// tray host, started before the application object and stopped at the end. Without them the
// tests fail: the project's set-up installs all three.

#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <cstdio>

#include "support/RealInput.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    tarvo::test::XSession session;
    const std::string failed = session.Start();
    if (!failed.empty()) {
        std::fprintf(stderr, "The real-input tests need their X display: %s\n", failed.c_str());
        return 1;
    }
    QStandardPaths::setTestModeEnabled(true);
    int result = 1;
    {
        QApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Tarvo"));
        if (!tarvo::test::WaitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); })) {
            std::fprintf(stderr, "The tray host on %s offers no system tray\n",
                         session.Display().c_str());
            return 1;
        }
        result = RUN_ALL_TESTS();
    }
    session.Stop();
    return result;
}
