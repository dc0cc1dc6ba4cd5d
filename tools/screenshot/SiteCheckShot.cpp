// Draws the section check window as a section author sees it: the demo section DemoBig5 against
// the saved first list page of the account "demo", with one key edited so that the report names
// a finding. The window is grabbed to a PNG file; nothing outside a temporary folder is written.
//   tarvo-screenshot-sitecheck <picture.png>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLibraryInfo>
#include <QLocale>
#include <QPixmap>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTranslator>
#include <QTreeWidget>
#include <cstdio>
#include <filesystem>

#include "app/ui/Application.h"
#include "app/ui/MainForm.h"
#include "sitecheck/ui/SiteCheckForm.h"
#include "ui/Prompts.h"
#include "ui/QtText.h"

namespace fs = std::filesystem;

namespace {

// The saved page is the one file chosen; everything else is answered "no" and printed.
class ShotPrompts : public tarvo::Prompts {
  public:
    explicit ShotPrompts(QString page) : page_(std::move(page)) {}
    void Message(QWidget*, const QString& caption, const QString& text) override {
        std::fprintf(stderr, "message %s: %s\n", qPrintable(caption), qPrintable(text));
    }
    bool Ask(QWidget*, const QString& caption, const QString& text) override {
        Message(nullptr, caption, text);
        return false;
    }
    void Error(QWidget*, const QString& text) override { Message(nullptr, "error", text); }
    std::optional<QString> ChooseFolder(QWidget*, const QString&, const QString&) override {
        return std::nullopt;
    }
    bool OpenExternal(const QUrl&) override { return true; }
    std::optional<QString> InputPassword(QWidget*, const QString&, const QString&) override {
        return std::nullopt;
    }
    std::optional<QString> OpenFile(QWidget*, const QString&) override { return page_; }
    std::optional<QString> InputText(QWidget*, const QString&, const QString&,
                                     const QString&) override {
        return std::nullopt;
    }

  private:
    QString page_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <picture.png>\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);  // no settings of the user's are read or written
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvo"));
    const auto qtTexts = tarvo::InstallQtTranslations(
        QLocale(QStringLiteral("zh_TW")), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    const QString output = QDir::current().absoluteFilePath(QString::fromLocal8Bit(argv[1]));

    QTemporaryDir scratch;
    const fs::path root = tarvo::QStringToPath(scratch.path());
    const fs::path source(TARVO_SOURCE_DIR);
    const fs::path program = root / "program", start = root / "start";
    for (const fs::path& p : {program, start})
        fs::create_directories(p);
    fs::copy_file(source / "plugin.ini", program / "plugin.ini");
    fs::copy_file(source / "style.ini", program / "style.ini");
    fs::copy(source / "res", program / "res", fs::copy_options::recursive);

    ShotPrompts prompts(tarvo::PathToQString(source / "tools" / "site-check" / "examples" /
                                             "demo-big5-list-1.html"));
    tarvo::SetUiPrompts(&prompts);
    int status = 0;
    {
        TTarvoForm form(tarvo::AppFolders{program, start});
        form.SetProcessEnd([] {}, [] {});
        form.SetAccountText("demo");
        form.findChild<QAction*>(QStringLiteral("NSiteCheck"))->trigger();
        TSiteCheckForm& window = form.SiteCheckForm();
        window.move(0, 0);
        window.resize(1180, 760);
        window.Button2Click();
        // re_pics without its group: the counts come out empty and the report says why.
        window.EditKey("re_pics", std::string("<span class=\"count\">\\d+</span>"));
        auto* findings = window.findChild<QTreeWidget*>(QStringLiteral("ListView1"));
        if (findings && findings->topLevelItemCount() > 0)
            findings->setCurrentItem(findings->topLevelItem(0));
        QCoreApplication::processEvents();
        const QImage shot = window.grab().toImage();
        if (!shot.save(output, "PNG")) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(output));
            status = 1;
        } else {
            std::printf("%s (%dx%d)\n", qPrintable(output), shot.width(), shot.height());
        }
    }
    tarvo::SetUiPrompts(nullptr);
    return status;
}
