// Hover hints, child hints, the transient notice, the thread monitor modes, the busy gauge,
// the tips box and the pop-up notice.

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTimer>
#include <QTreeWidget>

#include "app/ui/MsgForm.h"
#include "support/GuiFixture.h"

using tarvo::test::GuiTest;
using tarvo::test::MoveMouseOver;

namespace {

// Delivers the event straight to the widget and returns once its handlers have run, so a caller
// can check the result on the next line. Enter needs its own branch because Qt hands enter
// handlers a QEnterEvent with positions; a plain QEvent of that type would be cast to the wrong
// class. The same would hold for other types with a class of their own, so add a branch before
// sending one of those.
void Send(QWidget* w, QEvent::Type type) {
    if (type == QEvent::Enter) {
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(w->mapToGlobal(QPoint(2, 2))));
        QCoreApplication::sendEvent(w, &enter);
    } else {
        QEvent e(type);
        QCoreApplication::sendEvent(w, &e);
    }
}

}  // namespace

TEST_F(GuiTest, HoverHintsFollowTheControlsOfTheWindow) {
    TTarvoForm& f = Open();
    f.show();
    auto* hint = Find<QPlainTextEdit>("MemoMessage");

    struct Case {
        const char* control;
        QString text;
    };
    const QString ten(10, QLatin1Char(' '));
    // The address hint depends on the active section, so its expected text is asked from the form;
    // the other four are fixed texts.
    const Case cases[] = {
        {"Edit1", QStringLiteral("請輸入要下載的相簿帳號")},
        {"Edit2", QStringLiteral("請輸入要下載的相簿代號")},
        {"ComboBoxPlugSw", QStringLiteral("切換相簿plugin描述檔")},
        {"CheckBox1", QStringLiteral("儲存檔案至本地硬碟")},
        {"ComboBox1", f.AddressHintText()},
    };
    for (const Case& c : cases) {
        MoveMouseOver(Find<QWidget>(c.control));
        EXPECT_TRUE(hint->isVisible()) << c.control;
        EXPECT_EQ(hint->toPlainText(), c.text) << c.control;
    }
    // The loop leaves the hint visible, so this move onto the log box shows that a control without
    // a hint takes it away.
    MoveMouseOver(Find<QWidget>("Memo1"), QPoint(20, 120));
    EXPECT_FALSE(hint->isVisible());
}

TEST_F(GuiTest, ChildHintsOfTheTabPages) {
    TTarvoForm& f = Open();
    f.show();
    auto* hint = Find<QPlainTextEdit>("MemoMessageChd");
    const QString ten(10, QLatin1Char(' '));

    MoveMouseOver(Find<QLineEdit>("EditQueueBeg"));
    EXPECT_TRUE(hint->isVisible());
    // The gap is sixteen spaces: ten from the shared string and six that open the second literal.
    // The next two hints pad with fourteen and thirteen.
    EXPECT_EQ(hint->toPlainText(),
              QStringLiteral("批次排程下載：") + ten + QStringLiteral("      相簿起始編號"));
    MoveMouseOver(Find<QLineEdit>("EditLimitSpeed"));
    EXPECT_EQ(hint->toPlainText(),
              QStringLiteral("限制全局下載速度") + ten + QStringLiteral("    (KBps. 無限制=0)"));
    MoveMouseOver(Find<QFrame>("ShapeQueue"));
    EXPECT_FALSE(hint->isVisible());

    auto* proxy = Find<QComboBox>("ComboBoxProxy");
    // The proxy box gets bare enter and leave events instead of a mouse move, which checks both
    // halves of its hint separately.
    Send(proxy, QEvent::Enter);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->toPlainText(), QStringLiteral("全局代理伺服器設定") + ten +
                                       QStringLiteral("   (格式：127.0.0.1:80)"));
    Send(proxy, QEvent::Leave);
    EXPECT_FALSE(hint->isVisible());
}

TEST_F(GuiTest, TransientNoticeFadesAndIsNotReplacedByHovering) {
    TTarvoForm& f = Open();
    f.SetPauseScale(1);
    f.show();
    auto* hint = Find<QPlainTextEdit>("MemoMessage");
    QString seenDuring;
    bool visibleDuring = false;
    // The timer is set before the notice because ShowNotice blocks. The callback runs in the event
    // processing inside that call and hovers over Edit1, whose own hint must not push the notice
    // out.
    QTimer::singleShot(200, [&] {
        MoveMouseOver(Find<QWidget>("Edit1"));
        seenDuring = hint->toPlainText();
        visibleDuring = hint->isVisible();
    });
    // Returns after the notice has faded and gone; the hint box is therefore hidden again in the
    // checks below, while the two captured values tell what was on screen meanwhile.
    f.ShowNotice(QStringLiteral("網址錯誤！"));
    EXPECT_TRUE(visibleDuring);
    EXPECT_EQ(seenDuring, QStringLiteral("網址錯誤！"));
    EXPECT_FALSE(hint->isVisible());
    // The fade changes the box's base colour, so it has to be put back to grey for the next hint.
    EXPECT_EQ(hint->palette().color(QPalette::Base), QColor(0xC0, 0xC0, 0xC0));

    // Hovering works again afterwards.
    MoveMouseOver(Find<QWidget>("Edit1"));
    EXPECT_EQ(hint->toPlainText(), QStringLiteral("請輸入要下載的相簿帳號"));
}

TEST_F(GuiTest, FadeEndsAtTheDeepGreen) {
    TTarvoForm& f = Open();
    auto* monitor = Find<QPlainTextEdit>("MemoThreadinfo");
    f.Fade(monitor);
    // Fade has finished when it returns, so the palette can be read at once. The window need not
    // be shown for this.
    EXPECT_EQ(monitor->palette().color(QPalette::Base), QColor(94, 220, 94));
}

TEST_F(GuiTest, ThreadMonitorModes) {
    TTarvoForm& f = Open();
    f.show();
    auto* monitor = Find<QPlainTextEdit>("MemoThreadinfo");
    auto* always = Find<QAction>("N13");
    auto* autoHide = Find<QAction>("N14");
    auto* threads = Find<QTreeWidget>("ListViewThreadList");
    // The two modes exclude each other: while one is marked, the other's menu item is disabled.
    // The window starts with the monitor permanently shown.
    EXPECT_TRUE(always->isChecked());
    EXPECT_FALSE(autoHide->isEnabled());
    EXPECT_TRUE(monitor->isVisible());

    // Without auto-hide the thread list's enter and leave do nothing.
    Send(threads, QEvent::Leave);
    EXPECT_TRUE(monitor->isVisible());

    // Triggering a checkable action flips its mark, so each trigger below depends on the state the
    // previous one left.
    always->trigger();  // unmark
    EXPECT_FALSE(monitor->isVisible());
    EXPECT_TRUE(autoHide->isEnabled());

    autoHide->trigger();  // mark
    EXPECT_FALSE(always->isEnabled());
    // Marking auto-hide does not show the monitor by itself; it waits for the mouse to enter the
    // thread list.
    EXPECT_FALSE(monitor->isVisible());
    Send(threads, QEvent::Enter);
    EXPECT_TRUE(monitor->isVisible());
    // The deep green is the end colour of the fade, so the monitor was faded in by the enter
    // event.
    EXPECT_EQ(monitor->palette().color(QPalette::Base), QColor(94, 220, 94));
    Send(threads, QEvent::Leave);
    EXPECT_FALSE(monitor->isVisible());

    autoHide->trigger();  // unmark
    EXPECT_TRUE(always->isEnabled());
    Send(threads, QEvent::Enter);
    EXPECT_FALSE(monitor->isVisible());

    always->trigger();  // mark again
    EXPECT_TRUE(monitor->isVisible());
    // Permanent display has its own light blue, which must replace the green left over from the
    // auto-hide phase.
    EXPECT_EQ(monitor->palette().color(QPalette::Base), QColor(0xA6, 0xCA, 0xF0));
    EXPECT_FALSE(autoHide->isEnabled());

    // Switching off clears both marks and leaves auto-hide selectable, whatever mode was active
    // before.
    f.ThreadMonitorOff();
    EXPECT_FALSE(monitor->isVisible());
    EXPECT_FALSE(always->isChecked());
    EXPECT_FALSE(autoHide->isChecked());
    EXPECT_TRUE(autoHide->isEnabled());
}

TEST_F(GuiTest, BusyGaugeFillsUpToItsMaximumAndEmptiesOnStop) {
    TTarvoForm& f = Open();
    f.show();
    auto* gauge = Find<QProgressBar>("CGauge1");
    EXPECT_FALSE(gauge->isVisible());
    f.StartBusyGauge();
    EXPECT_TRUE(gauge->isVisible());
    // Sixty ticks are more than the gauge can hold: it climbs by one per tick and stays at 40 for
    // the rest.
    for (int i = 0; i < 60; ++i)
        f.BusyGaugeTick();
    EXPECT_EQ(gauge->value(), 40);
    // With true the gauge is emptied but stays on the window; the call without an argument further
    // down hides it.
    f.StopBusyGauge(true);
    EXPECT_EQ(gauge->value(), 0);
    EXPECT_TRUE(gauge->isVisible());
    f.StartBusyGauge();
    f.BusyGaugeTick();
    // One tick gives 1, so the new run began at zero and not at the earlier 40.
    EXPECT_EQ(gauge->value(), 1);
    f.StopBusyGauge();
    EXPECT_FALSE(gauge->isVisible());
}

TEST_F(GuiTest, TipsShowTheFourTips) {
    Open();
    Find<QAction>("N39")->trigger();
    ASSERT_EQ(prompts.messages.size(), 1u);
    const QString text = prompts.messages[0].text;
    // The check covers the start, the end and the number of tip marks, so wording in the middle
    // may change without touching this test.
    EXPECT_TRUE(
        text.startsWith(QStringLiteral("囧:  滑鼠雙擊URL會呼叫瀏覽器開啟此連結\n\n\n囧:  右下角")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("搜尋「 cat= 」\n\n\n")));
    EXPECT_EQ(text.count(QStringLiteral("囧:")), 4);
}

TEST_F(GuiTest, StatusLineText) {
    TTarvoForm& f = Open();
    f.SetStatusText(QStringLiteral("相簿列表完成."));
    EXPECT_EQ(f.StatusText(), QStringLiteral("相簿列表完成."));
    f.SetStatusText(QString());
    EXPECT_EQ(f.StatusText(), QString());
}

TEST(PopupNotice, SlidesInShowsTheMessageAndCloses) {
    QWidget owner;
    TMsgForm notice(&owner);
    QString clock;
    bool captionShown = false;
    QString message;
    // The zero timer fires inside the event loop of ShowMessage. The labels have to be read there,
    // since a child widget no longer counts as visible once its window is closed.
    QTimer::singleShot(0, [&] {
        clock = notice.ClockLabel()->text();
        captionShown = notice.CaptionLabel()->isVisible();
        message = notice.MessageLabel()->text();
    });
    notice.ShowMessage(QStringLiteral("abc：Summer\n處理完成."), 150, true,
                       QColor(0xC0, 0xDC, 0xC0), Qt::AlignHCenter);
    EXPECT_FALSE(notice.isVisible());
    EXPECT_EQ(message, QStringLiteral("abc：Summer\n處理完成."));
    EXPECT_TRUE(captionShown);
    // The caption is the window's own text without a full stop; it is not taken from the message
    // passed in.
    EXPECT_EQ(notice.CaptionLabel()->text(), QStringLiteral("處理完成"));
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$")).match(clock).hasMatch())
        << clock.toStdString();
    EXPECT_EQ(notice.size(), QSize(205, 90));
}
