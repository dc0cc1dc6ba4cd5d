// The album box takes what the active section's album identifiers are: digits, or slugs under a
// section whose Album_id is "slug", and follows the section switch.

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>

#include "support/GuiFixture.h"

using tarvo::test::GuiTest;
using tarvo::test::WriteFile;

namespace {

class AlbumBoxTest : public GuiTest {
  protected:
    void SetUp() override {
        GuiTest::SetUp();
        WriteFile(program() / "plugin.ini",
                  "[MAIN]\r\nTYPE=slugs\r\n"
                  "[digits]\r\nUrl=http://d.example/%id%\r\n"
                  "Url_sub=http://d.example/%id%/album/%book%\r\n"
                  "[slugs]\r\nUrl=http://s.example/%id%\r\n"
                  "Url_sub=http://s.example/%id%/albums/%book%/photos\r\nAlbum_id=slug\r\n");
    }

    // Types the text into the empty album box key by key, as a user would; returns what it holds.
    QString Typed(const QString& text) {
        auto* box = Find<QLineEdit>("Edit2");
        box->clear();
        box->setFocus();
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(box, &press);
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(box, &release);
        }
        return box->text();
    }

    void SwitchTo(const char* section) {
        auto* sw = Find<QComboBox>("ComboBoxPlugSw");
        sw->setCurrentIndex(sw->findText(QString::fromLatin1(section)));
        emit sw->activated(sw->currentIndex());
    }
};

}  // namespace

TEST_F(AlbumBoxTest, TakesSlugsUnderASlugSectionAndDigitsElsewhere) {
    Open().show();
    // The section of start-up takes slugs.
    EXPECT_EQ(Typed(QStringLiteral("hokkaido-2024")), QStringLiteral("hokkaido-2024"));
    EXPECT_EQ(Typed(QStringLiteral("a_b.c 1/")), QStringLiteral("a_b.c1"));

    SwitchTo("digits");
    EXPECT_EQ(Typed(QStringLiteral("hokkaido-2024")), QStringLiteral("2024"));
    EXPECT_EQ(Typed(QStringLiteral("42")), QStringLiteral("42"));

    SwitchTo("slugs");
    EXPECT_EQ(Typed(QStringLiteral("hokkaido-2024")), QStringLiteral("hokkaido-2024"));
}

TEST_F(AlbumBoxTest, PastedSlugAddressFillsTheBoxes) {
    Open().show();
    auto* account = Find<QLineEdit>("Edit1");
    // Pasted into the account box.
    account->setText(QStringLiteral("http://s.example/kai/albums/hokkaido-2024/photos"));
    emit account->textEdited(account->text());
    EXPECT_EQ(Find<QLineEdit>("Edit2")->text(), QStringLiteral("hokkaido-2024"));
    EXPECT_EQ(account->text(), QStringLiteral("kai"));
}
