// How the program meets the desktop: Qt's own texts in the user's language, the message box
// icons, the first step in the account box, tool tips, hint memos that go away, and list columns
// that fit their pages.

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>
#include <QToolButton>
#include <QToolTip>
#include <QTranslator>
#include <QTreeView>
#include <QTreeWidget>

#include "app/ui/Application.h"
#include "support/DemoGuiFixture.h"
#include "support/GuiFixture.h"
#include "ui/Prompts.h"

using tarvo::test::DemoGuiTest;
using tarvo::test::GuiTest;
using tarvo::test::MoveMouseOver;

namespace {

// A button's caption without its mnemonic: "是(&Y)" and "&Yes" read "是" and "Yes".
QString Plain(QString caption) {
    // The bracketed form goes first. Were the ampersand taken out before it, "是(&Y)" would turn
    // into "是(Y)", the pattern would no longer match and the letter would stay in the caption.
    caption.remove(QRegularExpression(QStringLiteral("\\(&.\\)")));
    caption.remove(QLatin1Char('&'));
    return caption.trimmed();
}

// Lets a timer's period end now: the timer event it would get, sent at once.
void Expire(QTimer* timer) {
    // A stopped QTimer has no id to put into the event. The assertion leaves only this helper, so
    // the calling test goes on to its next line after a failure.
    ASSERT_TRUE(timer->isActive());
    // QTimer reacts only to an event that carries its own id. sendEvent() delivers before it
    // returns, so directly connected slots have already run when Expire() comes back and the
    // caller can check their effect at once.
    QTimerEvent event(timer->timerId());
    QCoreApplication::sendEvent(timer, &event);
}

}  // namespace

// Each case holds its translator for one turn of the loop and lets it go at the end, so no case
// sees the texts of the one before. The last box is made after the loop, when no translator is
// held, and shows that letting go of the returned object really takes the translation away.
TEST(QtTranslations, DialogButtonsSpeakTheLocaleOrTraditionalChinese) {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    struct Case {
        const char* locale;
        QString yes;
        QString no;
    };
    const Case cases[] = {
        {"zh_TW", QStringLiteral("是"), QStringLiteral("否")},
        // Qt has no texts for these: Traditional Chinese, as the rest of the program.
        {"C", QStringLiteral("是"), QStringLiteral("否")},
        {"nds_DE", QStringLiteral("是"), QStringLiteral("否")},
        // A language Qt speaks is kept.
        {"de_DE", QStringLiteral("Ja"), QStringLiteral("Nein")},
    };
    for (const Case& c : cases) {
        auto translations =
            tarvo::InstallQtTranslations(QLocale(QString::fromLatin1(c.locale)), folder);
        // Even a locale Qt has no texts for must give an object, because the fallback is a
        // translator as well.
        ASSERT_NE(translations, nullptr) << c.locale;
        auto box = tarvo::MakeQuestionBox(nullptr, QStringLiteral("提示"), QStringLiteral("?"));
        EXPECT_EQ(Plain(box->button(QMessageBox::Yes)->text()), c.yes) << c.locale;
        EXPECT_EQ(Plain(box->button(QMessageBox::No)->text()), c.no) << c.locale;
    }
    // Without the translator Qt's own English comes back.
    auto box = tarvo::MakeQuestionBox(nullptr, QStringLiteral("提示"), QStringLiteral("?"));
    EXPECT_EQ(Plain(box->button(QMessageBox::Yes)->text()), QStringLiteral("Yes"));
}

TEST(MessageBoxes, IconsFollowTheKindOfMessage) {
    struct Case {
        QString caption;
        QMessageBox::Icon icon;
    };
    const Case messages[] = {
        {QStringLiteral("警告"), QMessageBox::Warning},
        {QStringLiteral("提示"), QMessageBox::Information},
        {QStringLiteral("Tarvo"), QMessageBox::Information},
    };
    for (const Case& c : messages) {
        auto box = tarvo::MakeMessageBox(nullptr, c.caption, QStringLiteral("text"));
        EXPECT_EQ(box->icon(), c.icon) << c.caption.toStdString();
        EXPECT_EQ(box->windowTitle(), c.caption);
        EXPECT_NE(box->button(QMessageBox::Ok), nullptr);
    }
    for (const QString& caption : {QStringLiteral("警告"), QStringLiteral("提示")}) {
        auto box = tarvo::MakeQuestionBox(nullptr, caption, QStringLiteral("text"));
        EXPECT_EQ(box->icon(), QMessageBox::Question) << caption.toStdString();
        EXPECT_NE(box->button(QMessageBox::Yes), nullptr);
        EXPECT_NE(box->button(QMessageBox::No), nullptr);
    }
    // The question that can be cancelled: Cancel is also what Escape (or closing the box) gives.
    auto box = tarvo::MakeQuestionOrCancelBox(nullptr, QStringLiteral("提示"), QStringLiteral("?"));
    EXPECT_EQ(box->icon(), QMessageBox::Question);
    EXPECT_NE(box->button(QMessageBox::Yes), nullptr);
    EXPECT_NE(box->button(QMessageBox::No), nullptr);
    ASSERT_NE(box->button(QMessageBox::Cancel), nullptr);
    EXPECT_EQ(box->escapeButton(), box->button(QMessageBox::Cancel));
}

TEST_F(GuiTest, TheAccountBoxSaysWhatToTypeWhileEmpty) {
    Open();
    auto* account = Find<QLineEdit>("Edit1");
    EXPECT_TRUE(account->text().isEmpty());
    EXPECT_EQ(account->placeholderText(), QStringLiteral("輸入帳號，或貼上相簿網址"));
    // Read whole, with room for the box's frame and margins.
    EXPECT_GE(account->width(),
              QFontMetrics(account->font()).horizontalAdvance(account->placeholderText()) + 12);
}

TEST_F(GuiTest, TopRowControlsStandSideBySideInsideTheWindow) {
    TTarvoForm& f = Open();
    // The array is in the expected order from left to right, which is not the order of the numbers
    // in the names. A control moved in the window has to be moved here too.
    const char* row[] = {"Edit1",           "Edit2",        "SpeedButton1", "SpeedButton3",
                         "SpeedButton4",    "SpeedButton2", "SpeedButton6", "SpeedButton5",
                         "SpBtnFileSaveTo", "CheckBox1"};
    // Holds the first column of pixels still free. QRect::right() is the last column inside the
    // rectangle, so one is added: a control at 10 with a width of 20 ends at 29, and the next may
    // start at 30. Two controls that touch therefore pass, and an overlap of one pixel fails.
    int right = 0;
    for (const char* name : row) {
        const QRect r = Find<QWidget>(name)->geometry();
        EXPECT_GE(r.left(), right) << name;
        right = r.right() + 1;
    }
    // After the loop the value is one past the last control, so a row that ends exactly at the
    // window's edge still fits.
    EXPECT_LE(right, f.centralWidget()->width());
}

TEST_F(GuiTest, BothAboutEntriesShowTheVersion) {
    TTarvoForm& f = Open();
    Find<QAction>("NAbout")->trigger();
    // The entry is looked up among the menu's own children. If it were given another owner,
    // findChild() would return null here.
    f.findChild<QMenu*>(QStringLiteral("PopupMenuTray"))
        ->findChild<QAction*>(QStringLiteral("NTrayAbout"))
        ->trigger();
    // The fixture's prompts record each message, so triggering the entries opens nothing that
    // waits. The count is asserted because the lines below index both messages.
    ASSERT_EQ(prompts.messages.size(), 2u);
    EXPECT_TRUE(prompts.messages[0].text.startsWith(QStringLiteral("Tarvo ver.0.8.5.e\n")));
    EXPECT_EQ(prompts.messages[1].text, prompts.messages[0].text);
    EXPECT_EQ(prompts.messages[0].caption, QStringLiteral("關於 Tarvo"));
}

// A combo box shows its placeholder only while no entry is current. The active section therefore
// has to be put there, with the index left at -1; selecting it as an entry would look like a
// choice already made.
TEST_F(GuiTest, TheSiteSwitchBoxShowsTheActiveSectionBeforeAnyChoice) {
    Open();
    auto* sites = Find<QComboBox>("ComboBoxPlugSw");
    EXPECT_EQ(sites->currentIndex(), -1);
    EXPECT_TRUE(sites->currentText().isEmpty());
    EXPECT_EQ(sites->placeholderText(), QStringLiteral("beta"));
}

TEST_F(GuiTest, AnAlbumAddressPastedIntoTheAccountBoxFillsBothBoxes) {
    Open();
    auto* account = Find<QLineEdit>("Edit1");
    account->selectAll();
    // The selection is replaced in one change, so the box sees the whole address at once and not
    // letter by letter.
    account->insert(QStringLiteral("http://b.example/show?u=alice&b=42"));  // as a paste does
    EXPECT_EQ(account->text(), QStringLiteral("alice"));
    EXPECT_EQ(Find<QLineEdit>("Edit2")->text(), QStringLiteral("42"));
    // Remembered like an address typed into the address box.
    auto* address = Find<QComboBox>("ComboBox1");
    // Index 0 means that the address was put at the top of the list, not merely somewhere in it.
    EXPECT_EQ(address->findText(QStringLiteral("http://b.example/show?u=alice&b=42")), 0);

    // An account is left as it is.
    account->clear();
    account->insert(QStringLiteral("bob"));
    EXPECT_EQ(account->text(), QStringLiteral("bob"));
    EXPECT_EQ(Find<QLineEdit>("Edit2")->text(), QStringLiteral("42"));
}

TEST_F(GuiTest, IconButtonsShowTheirCaptionAsToolTipInAnyWindowState) {
    TTarvoForm& f = Open();
    f.show();
    // Tool tips also while the window is not the active one (no window manager gives it focus).
    EXPECT_TRUE(f.testAttribute(Qt::WA_AlwaysShowToolTips));
    // The commands with keys name them after the caption.
    struct Case {
        const char* button;
        QString caption;
    };
    const Case cases[] = {
        {"SpeedButton1", QStringLiteral("開始下載 (F5, Ctrl+D)")},
        {"SpeedButton3", QStringLiteral("取消下載 (Esc, Ctrl+.)")},
        {"SpeedButton4", QStringLiteral("讀取相簿列表 (Ctrl+L)")},
        {"SpeedButton2", QStringLiteral("加入我的最愛 (Ctrl+Shift+F)")},
        {"SpeedButton6", QStringLiteral("管理我的最愛 (Ctrl+M)")},
        {"SpeedButton5", QStringLiteral("批踢踢今日我最帥")},
    };
    for (const Case& c : cases) {
        auto* b = Find<QToolButton>(c.button);
        EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonIconOnly) << c.button;
        EXPECT_EQ(b->toolTip(), c.caption) << c.button;
        QHelpEvent help(QEvent::ToolTip, QPoint(4, 4), b->mapToGlobal(QPoint(4, 4)));
        QCoreApplication::sendEvent(b, &help);
        EXPECT_EQ(QToolTip::text(), c.caption) << c.button;
    }
    QToolTip::hideText();
    // The save-folder button without a save folder still says what it is for.
    EXPECT_FALSE(Find<QToolButton>("SpBtnFileSaveTo")->toolTip().isEmpty());
}

TEST_F(GuiTest, HoverHintGoesWhenThePointerLeavesTheWindow) {
    TTarvoForm& f = Open();
    f.show();
    auto* hint = Find<QPlainTextEdit>("MemoMessage");
    auto* child = Find<QPlainTextEdit>("MemoMessageChd");

    MoveMouseOver(Find<QWidget>("Edit1"));
    // Visibility is asserted before the leave event; otherwise a hint that had not appeared at all
    // would pass the check below.
    ASSERT_TRUE(hint->isVisible());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&f, &leave);
    EXPECT_FALSE(hint->isVisible());

    // This field's hint appears in the second memo, so the leave event has to clear both. The
    // event object lives on the stack and can be sent twice, as sendEvent() does not take it over.
    MoveMouseOver(Find<QLineEdit>("EditQueueBeg"));
    ASSERT_TRUE(child->isVisible());
    QCoreApplication::sendEvent(&f, &leave);
    EXPECT_FALSE(child->isVisible());
}

// After its time is up a hint must not come back while the pointer stays on the same control, so
// the window has to remember which control it last gave a hint for. Moving to another control
// replaces that memory, which is why the first box gets its hint again afterwards.
TEST_F(GuiTest, HoverHintGoesAfterItsTimeAndReturnsForAnotherControl) {
    TTarvoForm& f = Open();
    f.show();
    auto* hint = Find<QPlainTextEdit>("MemoMessage");
    auto* timer = f.findChild<QTimer*>(QStringLiteral("TimerHint"));
    ASSERT_NE(timer, nullptr);

    MoveMouseOver(Find<QWidget>("Edit1"));
    ASSERT_TRUE(hint->isVisible());
    // A lower bound only: the hint must stay long enough to be read, and the test does not wait
    // for it.
    EXPECT_GE(timer->interval(), 2000);
    Expire(timer);
    EXPECT_FALSE(hint->isVisible());
    // The pointer still on the same box: the hint stays away.
    MoveMouseOver(Find<QWidget>("Edit1"), QPoint(5, 5));
    EXPECT_FALSE(hint->isVisible());
    // Another box has its hint again, and so has the first one after it.
    MoveMouseOver(Find<QWidget>("Edit2"));
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->toPlainText(), QStringLiteral("請輸入要下載的相簿代號"));
    MoveMouseOver(Find<QWidget>("Edit1"));
    EXPECT_EQ(hint->toPlainText(), QStringLiteral("請輸入要下載的相簿帳號"));

    // The child hint has its time too.
    auto* child = Find<QPlainTextEdit>("MemoMessageChd");
    // The same timer serves both memos, so ending its period must hide whichever of them is
    // showing.
    MoveMouseOver(Find<QLineEdit>("EditLimitSpeed"));
    ASSERT_TRUE(child->isVisible());
    Expire(timer);
    EXPECT_FALSE(child->isVisible());
}

// Hints and notices share one memo. ShowNotice() returns only after the notice has had its time
// and handles events meanwhile, so the shot set before it runs while the notice is up. If it did
// not run then, the flag would stay false and the test would fail.
TEST_F(GuiTest, HintTimeDoesNotEndATransientNotice) {
    TTarvoForm& f = Open();
    f.SetPauseScale(1);
    f.show();
    auto* hint = Find<QPlainTextEdit>("MemoMessage");
    auto* timer = f.findChild<QTimer*>(QStringLiteral("TimerHint"));
    ASSERT_NE(timer, nullptr);
    MoveMouseOver(Find<QWidget>("Edit1"));
    ASSERT_TRUE(timer->isActive());
    bool visibleAfterExpiry = false;
    QTimer::singleShot(100, [&] {
        // The notice may have stopped the timer or left it running, and both are accepted.
        // Expire() is not used here because it demands a running timer.
        if (timer->isActive()) {
            QTimerEvent event(timer->timerId());
            QCoreApplication::sendEvent(timer, &event);
        }
        visibleAfterExpiry = hint->isVisible();
    });
    f.ShowNotice(QStringLiteral("網址錯誤！"));
    EXPECT_TRUE(visibleAfterExpiry);
}

TEST_F(GuiTest, SmallListsFitTheirPages) {
    TTarvoForm& f = Open();
    f.show();
    auto* queue = Find<QTreeView>("ListViewQueue");
    auto* threads = Find<QTreeWidget>("ListViewThreadList");
    // The queue's number column holds a ten-digit album number.
    const QFontMetrics fm(queue->font());
    // Item texts are drawn with this margin on each side, so the column needs it twice on top of
    // the width of the digits.
    const int margin =
        queue->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, queue) + 1;
    EXPECT_GE(queue->columnWidth(0),
              fm.horizontalAdvance(QStringLiteral("9999999999")) + 2 * margin);

    // Rows enough for a vertical scroll bar and texts longer than the pages are wide.
    const QString longText(80, QLatin1Char('W'));
    const std::string longBytes = longText.toStdString();
    for (int i = 0; i < 12; ++i) {
        f.AppendQueueRows({{"1234567890", longBytes, longBytes, "pw"}});
        // The tree takes ownership of the item and deletes it with itself.
        threads->addTopLevelItem(new QTreeWidgetItem(QStringList{longText, QString::number(i)}));
    }
    auto* pages = Find<QTabWidget>("PageControlMain");
    QTreeView* const lists[] = {queue, threads};
    for (QTreeView* list : lists) {
        // A list on a page that is not current is not visible. Its page is brought up and the
        // pending layout events are handled before the scroll bars are asked.
        pages->setCurrentWidget(list->parentWidget());
        QCoreApplication::processEvents();
        ASSERT_TRUE(list->isVisible());
        EXPECT_FALSE(list->horizontalScrollBar()->isVisible()) << list->objectName().toStdString();
        // A bar can be hidden and still have a range. A maximum of 0 shows that the columns really
        // fit and nothing is cut off at the right.
        EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0) << list->objectName().toStdString();
    }
}

TEST_F(GuiTest, PictureCountLabelSitsOverItsColumn) {
    Open();
    auto* albums = Find<QTreeView>("ListView1");
    auto* pics = Find<QLabel>("LabelPics");
    // The header's sections start inside the list's frame, so the frame's width is added to bring
    // a section position to the label's coordinates. This holds as long as both have the same
    // parent.
    const int left = albums->x() + albums->frameWidth();
    EXPECT_EQ(left + albums->header()->sectionPosition(1), pics->x());
    EXPECT_EQ(albums->columnWidth(1), pics->width());
}

TEST_F(DemoGuiTest, ADownloadStartClearsTheHintOverTheThreadMonitor) {
    const auto save = root.path() / "save";
    std::filesystem::create_directories(save);
    // Written before the window opens. With a save folder already set, the start below does not
    // have to ask for one.
    tarvo::test::WriteFile(program() / "Tarvo.ini",
                           "[MAIN]\r\nfile_save_to=" + save.string() + "\r\n");
    TTarvoForm& f = Open();
    f.show();
    auto* hint = Find<QPlainTextEdit>("MemoMessage");
    auto* monitor = Find<QPlainTextEdit>("MemoThreadinfo");
    Find<QLineEdit>("Edit1")->setText(QStringLiteral("demo"));
    Find<QLineEdit>("Edit2")->setText(QStringLiteral("5101"));
    Find<QLineEdit>("EditLimitSpeed")->setText(QStringLiteral("16"));  // still running below
    // The pointer on the address box, whose hint lies over the monitor; Enter starts the album.
    MoveMouseOver(Find<QWidget>("ComboBox1"));
    ASSERT_TRUE(hint->isVisible());
    // Without an overlap the test would say nothing about the monitor being covered.
    ASSERT_TRUE(hint->geometry().intersects(monitor->geometry()));
    // click() does not move the pointer or send a leave event, so it can only be the start of the
    // download that hides the hint.
    Find<QToolButton>("SpeedButton1")->click();
    ASSERT_TRUE(f.State().Downloading());
    EXPECT_FALSE(hint->isVisible());

    Find<QToolButton>("SpeedButton3")->click();
    QElapsedTimer timer;
    timer.start();
    // The end of the job reaches the window through its event loop, so the wait has to handle
    // events; sleeping alone would use up the whole minute.
    while (f.State().Downloading() && timer.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    ASSERT_FALSE(f.State().Downloading());
}
