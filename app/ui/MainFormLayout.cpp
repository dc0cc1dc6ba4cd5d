// The main window's controls and menus, placed as designed.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include "app/ui/MainForm.h"
#include "ui/Prompts.h"
#include "ui/ShapeFrame.h"

namespace {

constexpr int kClientWidth = 519;
constexpr int kClientHeight = 436;
constexpr int kStatusHeight = 19;
// How long a hint memo stays up while the pointer rests on its control.
constexpr int kHintTimeMs = 5000;

template <typename W>
W* Make(QWidget* parent, const char* name, QRect geometry) {
    auto* w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(geometry);
    return w;
}

QToolButton* MakeButton(QWidget* parent, const char* name, QRect geometry, const QString& caption,
                        QStyle::StandardPixmap icon, bool showText) {
    auto* b = Make<QToolButton>(parent, name, geometry);
    b->setAutoRaise(true);
    b->setToolTip(caption);
    if (showText) {
        b->setText(caption);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    } else {
        b->setText(caption);
        b->setIcon(parent->style()->standardIcon(icon));
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    return b;
}

QPlainTextEdit* MakeNoticeMemo(QWidget* parent, const char* name, QRect geometry, QColor colour) {
    auto* m = Make<QPlainTextEdit>(parent, name, geometry);
    m->setReadOnly(true);
    m->setFrameShape(QFrame::NoFrame);
    m->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m->setFocusPolicy(Qt::NoFocus);
    QPalette p = m->palette();
    p.setColor(QPalette::Base, colour);
    p.setColor(QPalette::Text, Qt::white);
    m->setPalette(p);
    QFont f = m->font();
    f.setBold(true);
    m->setFont(f);
    return m;
}

QTreeWidget* MakeList(QWidget* parent, const char* name, QRect geometry,
                      const QStringList& columns) {
    auto* l = Make<QTreeWidget>(parent, name, geometry);
    l->setColumnCount(static_cast<int>(columns.size()));
    l->setHeaderLabels(columns);
    l->setRootIsDecorated(false);
    l->setHeaderHidden(true);
    l->setSelectionBehavior(QAbstractItemView::SelectRows);
    l->setUniformRowHeights(true);
    l->setIndentation(0);
    l->header()->setStretchLastSection(false);
    return l;
}

QLabel* MakeColumnLabel(QWidget* parent, const char* name, QRect geometry, const QString& text,
                        QColor background, QColor foreground) {
    auto* l = Make<QLabel>(parent, name, geometry);
    l->setText(text);
    l->setAutoFillBackground(true);
    QPalette p = l->palette();
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::WindowText, foreground);
    l->setPalette(p);
    return l;
}

}  // namespace

void TTarvoForm::BuildLayout() {
    setWindowTitle(QStringLiteral("Tarvo"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);

    // Tool tips also while another window is the active one, or no window manager gives focus.
    setAttribute(Qt::WA_AlwaysShowToolTips);

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("ClientArea"));
    central->setFixedSize(kClientWidth, kClientHeight - kStatusHeight);
    setCentralWidget(central);

    BuildTopRow(central);

    Memo1 = Make<QPlainTextEdit>(central, "Memo1", QRect(8, 56, 505, 137));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);

    BuildAlbumList(central);
    BuildTabPages(central);
    BuildPreview(central);

    CGauge1 = Make<QProgressBar>(central, "CGauge1", QRect(256, 308, 257, 17));
    CGauge1->setRange(0, 40);
    CGauge1->setValue(0);
    CGauge1->setTextVisible(false);
    {
        QPalette p = CGauge1->palette();
        p.setColor(QPalette::Highlight, Qt::white);
        p.setColor(QPalette::Base, QColor(0xC0, 0xC0, 0xC0));
        CGauge1->setPalette(p);
    }
    CGauge1->hide();

    // The notice memos lie over the log and the thread monitor; created last so they are on top.
    MemoThreadinfo = MakeNoticeMemo(central, "MemoThreadinfo", QRect(352, 56, 161, 97),
                                    QColor(0xA6, 0xCA, 0xF0));
    MemoThreadinfo->setLineWrapMode(QPlainTextEdit::NoWrap);
    MemoThreadinfo->setPlainText(QStringLiteral("Threadinfo"));
    MemoMessage =
        MakeNoticeMemo(central, "MemoMessage", QRect(270, 80, 161, 97), QColor(0xC0, 0xC0, 0xC0));
    MemoMessage->hide();
    MemoMessageChd = MakeNoticeMemo(central, "MemoMessageChd", QRect(270, 80, 161, 97),
                                    QColor(0xC0, 0xC0, 0xC0));
    MemoMessageChd->hide();
    hintTimer_ = new QTimer(this);
    hintTimer_->setObjectName(QStringLiteral("TimerHint"));
    hintTimer_->setSingleShot(true);
    hintTimer_->setInterval(kHintTimeMs);
    connect(hintTimer_, &QTimer::timeout, this, [this] { HintTimeUp(); });

    auto* status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("StatusBar1"));
    status->setSizeGripEnabled(false);
    status->setFixedHeight(kStatusHeight);
    setStatusBar(status);
    ProgressBar1 = new QProgressBar(status);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setFixedWidth(150);
    ProgressBar1->setFixedHeight(kStatusHeight - 4);
    status->addPermanentWidget(ProgressBar1);
    ProgressBar1->hide();

    ApplyControlColours(tarvo::StyleSettings{});  // the designed look: the style defaults

    BuildMenus();
    BuildPopupMenus();
    setFixedSize(sizeHint());
}

void TTarvoForm::BuildTopRow(QWidget* central) {
    Edit1 = Make<QLineEdit>(central, "Edit1", QRect(8, 4, 172, 22));
    Edit1->setPlaceholderText(QStringLiteral("輸入帳號，或貼上相簿網址"));
    Edit2 = Make<QLineEdit>(central, "Edit2", QRect(184, 4, 46, 22));
    Edit2->setText(QStringLiteral("1"));
    Edit3 = Make<QLineEdit>(central, "Edit3", QRect(234, 4, 30, 22));
    Edit3->hide();
    LabelPage = Make<QLabel>(central, "LabelPage", QRect(266, 8, 14, 16));
    LabelPage->setText(QStringLiteral("頁"));
    LabelPage->hide();

    int x = 234;
    auto next = [&x](int width) {
        QRect r(x, 2, width, 26);
        x += width + 2;
        return r;
    };
    SpeedButton1 = MakeButton(central, "SpeedButton1", next(26), QStringLiteral("開始下載"),
                              QStyle::SP_ArrowDown, false);
    SpeedButton3 = MakeButton(central, "SpeedButton3", next(26), QStringLiteral("取消下載"),
                              QStyle::SP_BrowserStop, false);
    SpeedButton4 = MakeButton(central, "SpeedButton4", next(26), QStringLiteral("讀取相簿列表"),
                              QStyle::SP_FileDialogDetailedView, false);
    SpeedButton2 = MakeButton(central, "SpeedButton2", next(26), QStringLiteral("加入我的最愛"),
                              QStyle::SP_DialogApplyButton, false);
    SpeedButton6 = MakeButton(central, "SpeedButton6", next(26), QStringLiteral("管理我的最愛"),
                              QStyle::SP_FileDialogContentsView, false);
    SpeedButton5 = MakeButton(central, "SpeedButton5", next(26), QStringLiteral("批踢踢今日我最帥"),
                              QStyle::SP_FileDialogInfoView, false);
    SpBtnFileSaveTo =
        MakeButton(central, "SpBtnFileSaveTo", next(26), QString(), QStyle::SP_DirOpenIcon, false);
    CheckBox1 = Make<QCheckBox>(central, "CheckBox1", QRect(x + 4, 6, 80, 18));
    CheckBox1->setText(QStringLiteral("下載圖檔"));
    CheckBox1->setChecked(true);

    ComboBox1 = Make<QComboBox>(central, "ComboBox1", QRect(8, 30, 330, 22));
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBoxPlugSw = Make<QComboBox>(central, "ComboBoxPlugSw", QRect(342, 30, 171, 22));
    ComboBoxPlugSw->setEditable(false);
}

void TTarvoForm::BuildAlbumList(QWidget* central) {
    LabelName = MakeColumnLabel(central, "LabelName", QRect(8, 197, 170, 16),
                                QStringLiteral("Name"), QColor(0x80, 0x80, 0x80), Qt::white);
    LabelPics = MakeColumnLabel(central, "LabelPics", QRect(178, 197, 36, 16),
                                QStringLiteral("Pics"), QColor(0x00, 0x00, 0x80), Qt::white);
    LabelPer = MakeColumnLabel(central, "LabelPer", QRect(214, 197, 34, 16), QStringLiteral("Per"),
                               QColor(0x80, 0x00, 0x00), Qt::white);

    ListView1 = MakeList(central, "ListView1", QRect(8, 213, 240, 200),
                         {QStringLiteral("標題"), QStringLiteral("張數"), QStringLiteral("編號"),
                          QStringLiteral("密碼")});
    ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The title and picture-count columns lie under their labels.
    const int listLeft = ListView1->x() + ListView1->frameWidth();
    ListView1->setColumnWidth(0, LabelPics->x() - listLeft);
    ListView1->setColumnWidth(1, LabelPics->width());
    ListView1->setColumnHidden(2, true);
    ListView1->setColumnHidden(3, true);
    ListView1->setContextMenuPolicy(Qt::ActionsContextMenu);
}

void TTarvoForm::BuildTabPages(QWidget* central) {
    PageControlMain = Make<QTabWidget>(central, "PageControlMain", QRect(256, 197, 257, 108));
    PageControlMain->setDocumentMode(true);
    PageControlMain->setUsesScrollButtons(false);
    QFont tabFont = PageControlMain->font();
    tabFont.setPointSizeF(tabFont.pointSizeF() * 0.85);
    PageControlMain->tabBar()->setFont(tabFont);

    auto* sheet1 = new QWidget;
    sheet1->setObjectName(QStringLiteral("TabSheet1"));
    ListViewThreadList = MakeList(sheet1, "ListViewThreadList", QRect(0, 0, 255, 80),
                                  {QStringLiteral("速度"), QStringLiteral("執行緒")});
    ListViewThreadList->setColumnHidden(1, true);
    ListViewThreadList->header()->setStretchLastSection(true);  // the one column fills the page
    ListViewThreadList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ListViewThreadList->setSelectionMode(QAbstractItemView::SingleSelection);
    PageControlMain->addTab(sheet1, QStringLiteral("執行緒"));

    auto* sheet2 = new QWidget;
    sheet2->setObjectName(QStringLiteral("TabSheet2"));
    ListViewQueue = MakeList(sheet2, "ListViewQueue", QRect(0, 0, 255, 80),
                             {QStringLiteral("編號"), QStringLiteral("帳號"),
                              QStringLiteral("標題"), QStringLiteral("密碼")});
    ListViewQueue->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The number column holds a ten-digit album number; the title takes what the others leave,
    // so the columns always fit the page.
    const int textMargin = 2 * (ListViewQueue->style()->pixelMetric(QStyle::PM_FocusFrameHMargin,
                                                                    nullptr, ListViewQueue) +
                                1);
    const QFontMetrics queueFont(ListViewQueue->font());
    ListViewQueue->setColumnWidth(
        0, queueFont.horizontalAdvance(QStringLiteral("0000000000")) + textMargin + 2);
    ListViewQueue->setColumnWidth(1, 70);
    ListViewQueue->setColumnWidth(3, 24);
    ListViewQueue->header()->setSectionResizeMode(2, QHeaderView::Stretch);
    ListViewQueue->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ListViewQueue->setContextMenuPolicy(Qt::ActionsContextMenu);
    PageControlMain->addTab(sheet2, QStringLiteral("排程"));

    auto* sheet3 = new QWidget;
    sheet3->setObjectName(QStringLiteral("TabSheet3"));
    ShapeQueue = Make<QFrame>(sheet3, "ShapeQueue", QRect(0, 0, 255, 82));
    ShapeQueue->setFrameShape(QFrame::NoFrame);
    EditQueueID = Make<QLineEdit>(sheet3, "EditQueueID", QRect(4, 6, 80, 21));
    EditQueueID->setText(QStringLiteral("ID"));
    EditQueueBeg = Make<QLineEdit>(sheet3, "EditQueueBeg", QRect(88, 6, 44, 21));
    EditQueueEnd = Make<QLineEdit>(sheet3, "EditQueueEnd", QRect(136, 6, 44, 21));
    BitBtnBatGO = Make<QToolButton>(sheet3, "BitBtnBatGO", QRect(186, 5, 60, 23));
    BitBtnBatGO->setText(QStringLiteral("Add"));
    auto* speedLabel = Make<QLabel>(sheet3, "LabelLimitSpeed", QRect(4, 42, 80, 16));
    speedLabel->setText(QStringLiteral("限制下載速度"));
    EditLimitSpeed = Make<QLineEdit>(sheet3, "EditLimitSpeed", QRect(88, 39, 44, 21));
    EditLimitSpeed->setText(QStringLiteral("0"));
    UpDown1 = Make<QSpinBox>(sheet3, "UpDown1", QRect(132, 39, 18, 21));
    UpDown1->setRange(0, 600);
    UpDown1->setSingleStep(1);
    UpDown1->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    auto* unitLabel = Make<QLabel>(sheet3, "LabelKBps", QRect(154, 42, 40, 16));
    unitLabel->setText(QStringLiteral("KBps"));
    PageControlMain->addTab(sheet3, QStringLiteral("批次"));

    auto* sheet4 = new QWidget;
    sheet4->setObjectName(QStringLiteral("TabSheet4"));
    ComboBoxProxy = Make<QComboBox>(sheet4, "ComboBoxProxy", QRect(4, 6, 245, 22));
    ComboBoxProxy->setEditable(true);
    ComboBoxProxy->setInsertPolicy(QComboBox::NoInsert);
    BitBtnApply = Make<QToolButton>(sheet4, "BitBtnApply", QRect(4, 38, 58, 23));
    BitBtnApply->setText(QStringLiteral("套用"));
    BitBtnAdd = Make<QToolButton>(sheet4, "BitBtnAdd", QRect(66, 38, 58, 23));
    BitBtnAdd->setText(QStringLiteral("加入"));
    BitBtnDel = Make<QToolButton>(sheet4, "BitBtnDel", QRect(128, 38, 58, 23));
    BitBtnDel->setText(QStringLiteral("移除"));
    BitBtnRest = Make<QToolButton>(sheet4, "BitBtnRest", QRect(190, 38, 58, 23));
    BitBtnRest->setText(QStringLiteral("重置"));
    PageControlMain->addTab(sheet4, QStringLiteral("代理伺服器設定"));
}

void TTarvoForm::BuildPreview(QWidget* central) {
    ShapeImageView = new tarvo::ShapeFrame(central);
    ShapeImageView->setObjectName(QStringLiteral("ShapeImageView"));
    ShapeImageView->setGeometry(256, 329, 122, 86);
    Image2 = Make<QLabel>(central, "Image2", QRect(257, 330, 120, 84));
    Image2->setAlignment(Qt::AlignCenter);
    Image2->setScaledContents(false);
    Label1 = Make<QLabel>(central, "Label1", QRect(384, 330, 129, 84));
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

QAction* TTarvoForm::AddMenuAction(QMenu* menu, const QString& caption, const char* objectName) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(QString::fromLatin1(objectName));
    return a;
}

void TTarvoForm::BuildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));

    QMenu* file = bar->addMenu(QStringLiteral("檔案(&F)"));
    file->setObjectName(QStringLiteral("MenuFile"));
    connect(AddMenuAction(file, QStringLiteral("開啟已下載圖片資料夾(&I)"), "NOpenPictureFolder"),
            &QAction::triggered, this, [this] { OpenSaveFolderClick(); });
    QAction* openFiles =
        AddMenuAction(file, QStringLiteral("開啟已下載檔案資料夾(&F)"), "NOpenFileFolder");
    openFiles->setVisible(false);
    connect(openFiles, &QAction::triggered, this, [this] { OpenSaveFolderClick(); });
    file->addSeparator();
    connect(AddMenuAction(file, QStringLiteral("離開(&X)"), "NExit"), &QAction::triggered, this,
            [this] { RequestClose(); });
    connect(AddMenuAction(file, QStringLiteral("強制關閉程式"), "NForceClose"), &QAction::triggered,
            this, [this] { ForceClose(); });

    QMenu* view = bar->addMenu(QStringLiteral("檢視(&V)"));
    view->setObjectName(QStringLiteral("MenuView"));
    QMenu* monitor = view->addMenu(QStringLiteral("執行緒監視視窗(&Z)"));
    monitor->setObjectName(QStringLiteral("NThreadMonitor"));
    N13 = AddMenuAction(monitor, QStringLiteral("永遠顯示"), "N13");
    N13->setCheckable(true);
    N13->setChecked(true);
    N14 = AddMenuAction(monitor, QStringLiteral("自動隱藏"), "N14");
    N14->setCheckable(true);
    N14->setEnabled(false);
    connect(N13, &QAction::triggered, this, [this] { N13Click(); });
    connect(N14, &QAction::triggered, this, [this] { N14Click(); });
    QMenu* favTabs = view->addMenu(QStringLiteral("我的最愛管理器(&F)"));
    favTabs->setObjectName(QStringLiteral("NFavManagerTabs"));
    NMultiLine = AddMenuAction(favTabs, QStringLiteral("多行標籤"), "NMultiLine");
    NMultiLine->setCheckable(true);
    NSingleLine = AddMenuAction(favTabs, QStringLiteral("單行標籤"), "NSingleLine");
    NSingleLine->setCheckable(true);
    connect(NMultiLine, &QAction::triggered, this, [this] { MultiLineClick(); });
    connect(NSingleLine, &QAction::triggered, this, [this] { SingleLineClick(); });

    QMenu* tools = bar->addMenu(QStringLiteral("工具(&O)"));
    tools->setObjectName(QStringLiteral("MenuTools"));
    connect(AddMenuAction(tools, QStringLiteral("設定(&S)"), "NSettings"), &QAction::triggered,
            this, [this] { SettingsClick(); });
    N19 = AddMenuAction(tools, QStringLiteral("版本更新(&U)"), "N19");
    QMenu* exportFav = tools->addMenu(QStringLiteral("匯出我的最愛(&E)"));
    exportFav->setObjectName(QStringLiteral("NExportFavorites"));
    AddMenuAction(exportFav, QStringLiteral("Html檔"), "NExportHtml");
    AddMenuAction(exportFav, QStringLiteral("文字檔(&T)"), "NExportText");
    AddMenuAction(exportFav, QStringLiteral("Data檔"), "NExportData");
    QMenu* importFav = tools->addMenu(QStringLiteral("匯入我的最愛(&P)"));
    importFav->setObjectName(QStringLiteral("NImportFavorites"));
    AddMenuAction(importFav, QStringLiteral("Data檔"), "NImportData");
    NWretchOrgPic = AddMenuAction(tools, QStringLiteral("無名下載原圖(&O)"), "NWretchOrgPic");
    NWretchOrgPic->setCheckable(true);
    connect(NWretchOrgPic, &QAction::triggered, this, [this] { WretchOrgPicClick(); });

    QMenu* help = bar->addMenu(QStringLiteral("說明(&H)"));
    help->setObjectName(QStringLiteral("MenuHelp"));
    N39 = AddMenuAction(help, QStringLiteral("小提示(&H)"), "N39");
    connect(N39, &QAction::triggered, this, [this] { N39Click(); });
    connect(AddMenuAction(help, QStringLiteral("關於(&A)..."), "NAbout"), &QAction::triggered, this,
            [this] { AboutClick(); });

    MenuHistory = bar->addMenu(QStringLiteral("瀏覽記錄(&G)"));
    MenuHistory->setObjectName(QStringLiteral("MenuHistory"));
    MenuFavorites = bar->addMenu(QStringLiteral("我的最愛(&B)"));
    MenuFavorites->setObjectName(QStringLiteral("MenuFavorites"));
}

void TTarvoForm::BuildPopupMenus() {
    auto addTo = [this](QWidget* owner, const QString& caption, const char* name) {
        auto* a = new QAction(caption, owner);
        a->setObjectName(QString::fromLatin1(name));
        owner->addAction(a);
        return a;
    };
    addTo(ListView1, QStringLiteral("加入下載(&S)"), "N15");
    addTo(ListView1, QStringLiteral("加入全部(&A)"), "N18");
    addTo(ListView1, QStringLiteral("輸入密碼(&D)"), "N29");
    addTo(ListView1, QStringLiteral("匯出密碼(&E)"), "NExportPwd");
    addTo(ListView1, QStringLiteral("匯入密碼(&I)"), "NImportPwd");
    addTo(ListViewQueue, QStringLiteral("刪除"), "N16");
    addTo(ListViewQueue, QStringLiteral("刪除全部"), "N17");
}
