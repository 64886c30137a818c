// Pieces of the GUI layer that the editor tests do not reach directly.

#include "Controls.h"
#include "DialogUnits.h"
#include "PlatformServices.h"
#include "TextCodec.h"
#include "TestSupport.h"
#include "WindowIcon.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// The window icon decodes a size when it is asked for, and looks exactly as
// Qt's own icon made of all five files at once, in every size and look.
TEST(WindowIcon, LooksAsTheFilesDoAndReadsOnlyWhatIsAsked)
{
    const QList<int> sides = {16, 32, 48, 64, 128};
    QIcon eager;
    for (const int side : sides)
        eager.addPixmap(QPixmap(QStringLiteral(":/velora/icons/velora-properties-%1.png").arg(side), "png"));
    const QIcon lazy = WindowIcon();
    EXPECT_EQ(lazy.availableSizes(), eager.availableSizes());
    for (const int side : {8, 16, 20, 32, 40, 48, 64, 100, 128, 256}) {
        const QSize size(side, side);
        EXPECT_EQ(lazy.actualSize(size), eager.actualSize(size)) << side;
        for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Selected}) {
            const QImage got = lazy.pixmap(size, mode).toImage();
            ASSERT_FALSE(got.isNull()) << side;
            EXPECT_EQ(got, eager.pixmap(size, mode).toImage()) << side << " in mode " << int(mode);
        }
    }

    // Of three sizes only two files are there: those two are read when
    // asked for, and nothing is read of the third before it is.
    TempFolder folder;
    for (const int side : {16, 32})
        ASSERT_TRUE(QFile::copy(QStringLiteral(":/velora/icons/velora-properties-%1.png").arg(side),
                                QString::fromStdString(folder.Path("icon-" + std::to_string(side) + ".png"))));
    const QIcon partial = LazyPngIcon(QString::fromStdString(folder.Path("icon-%1.png")), {16, 32, 999});
    EXPECT_EQ(partial.availableSizes().size(), 3);
    EXPECT_EQ(partial.pixmap(QSize(16, 16)).toImage(), eager.pixmap(QSize(16, 16)).toImage());
    EXPECT_EQ(partial.pixmap(QSize(24, 24)).toImage(), eager.pixmap(QSize(24, 24)).toImage()) << "from the 32 file";
    EXPECT_TRUE(partial.pixmap(QSize(500, 500)).isNull()) << "the missing file is read only now";
}

// The application's window icon is set only after a window's first frame:
// the first paint sees none, the event loop's next turn sets it.
TEST(WindowIcon, SetAfterTheFirstFrame)
{
    struct PaintWatch : QObject {
        int paints = 0;
        bool iconAtFirstPaint = false;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint && paints++ == 0)
                iconAtFirstPaint = !QApplication::windowIcon().isNull();
            return false;
        }
    };
    const QIcon before = QApplication::windowIcon();
    QApplication::setWindowIcon(QIcon());
    SetWindowIconAfterFirstFrame(WindowIcon());
    QApplication::processEvents();
    EXPECT_TRUE(QApplication::windowIcon().isNull()) << "no frame yet";

    QWidget window;
    PaintWatch watch;
    window.installEventFilter(&watch);
    window.resize(120, 80);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QApplication::windowIcon().isNull(); }));
    EXPECT_GT(watch.paints, 0);
    EXPECT_FALSE(watch.iconAtFirstPaint);
    EXPECT_EQ(QApplication::windowIcon().availableSizes(), WindowIcon().availableSizes());
    EXPECT_EQ(window.windowIcon().availableSizes(), WindowIcon().availableSizes()) << "the window has it too";
    QApplication::setWindowIcon(before);
}

TEST(DialogUnits, FollowTheFont)
{
    const QFont small = TemplateFont(QStringLiteral("MS Shell Dlg"), 8);
    const QFont large = TemplateFont(QStringLiteral("MS Shell Dlg"), 16);
    const QSize a = DialogUnitsToPixels(QSize(200, 212), DialogBaseUnits(small));
    const QSize b = DialogUnitsToPixels(QSize(200, 212), DialogBaseUnits(large));
    EXPECT_GT(a.width(), 200);
    EXPECT_GT(a.height(), 212);
    EXPECT_NEAR(double(b.width()) / a.width(), 2.0, 0.35);
    EXPECT_NEAR(double(b.height()) / a.height(), 2.0, 0.35);
    EXPECT_NEAR(double(a.width()) / a.height(), double(b.width()) / b.height(), 0.1) << "proportions kept";
}

TEST(TextCodec, Utf8BothWaysAndForeignBytesKept)
{
    const std::pair<std::string, QString> shown[] = {
        {"192.168.1.1", QStringLiteral("192.168.1.1")},
        {"caf\xC3\xA9", QString::fromUtf8("café")},
        {"\xE9t\xE9", QString::fromLatin1("\xE9t\xE9")},    // not UTF-8: a byte a character
        {"ok\xC3", QString::fromLatin1("ok\xC3")},           // cut short
        {"", QString()},
    };
    for (const auto& [bytes, text] : shown) {
        EXPECT_EQ(WidenText(bytes), text) << bytes;
        EXPECT_EQ(NarrowTextKeeping(WidenText(bytes), bytes), bytes) << "left alone, kept";
    }
    EXPECT_EQ(NarrowText(QString::fromUtf8("hôte")), "h\xC3\xB4te");
    EXPECT_EQ(NarrowTextKeeping(QString::fromUtf8("été"), "\xE9t\xE9"), "\xE9t\xE9") << "shown as it was: kept";
    EXPECT_EQ(NarrowTextKeeping(QString::fromUtf8("étés"), "\xE9t\xE9"), "\xC3\xA9t\xC3\xA9s") << "edited: UTF-8";
}

TEST(Controls, ComboKeepsItsListSortedAndSelectsNothingByItself)
{
    QComboBox widget;
    widget.setEditable(true);
    QSignalSpy chosen(&widget, &QComboBox::activated);
    ComboBox combo;
    combo.Attach(&widget);
    EXPECT_EQ(combo.AddString(QStringLiteral("3")), 0);
    EXPECT_EQ(combo.AddString(QStringLiteral("1")), 0);
    EXPECT_EQ(combo.AddString(QStringLiteral("2")), 1);
    EXPECT_EQ(combo.GetCurSel(), -1);
    EXPECT_EQ(combo.FindStringExact(-1, QStringLiteral("3")), 2);
    EXPECT_EQ(combo.FindStringExact(-1, QStringLiteral("7")), -1);
    combo.SetCurSel(1);
    EXPECT_EQ(combo.GetLBText(combo.GetCurSel()), "2");
    EXPECT_EQ(combo.AddString(QStringLiteral("0")), 0);
    EXPECT_EQ(combo.GetLBText(combo.GetCurSel()), "2") << "the selection stays on its item";
    EXPECT_EQ(chosen.count(), 0) << "choices of the program are no selection change";
}

TEST(Controls, ComboFindsTheWholeTextInAnyCaseAfterTheItemGiven)
{
    QComboBox widget;
    ComboBox combo;
    combo.Attach(&widget);
    for (const char* item : {"alpha", "ALPHA", "Beta"})
        combo.AddString(QString::fromLatin1(item));
    const struct {
        int startAfter;
        const char* text;
        int found;
    } rows[] = {
        {-1, "Alpha", 0}, {0, "Alpha", 1}, {1, "alpha", -1}, {-1, "alp", -1}, {-1, "beta", 2}, {2, "Beta", -1}, {7, "Beta", -1},
    };
    for (const auto& row : rows)
        EXPECT_EQ(combo.FindStringExact(row.startAfter, QString::fromLatin1(row.text)), row.found)
            << row.text << " after " << row.startAfter;
}

TEST(Controls, RadioButtonsCanBeClearedInAnExclusiveGroup)
{
    QRadioButton dhcp, fixed;
    dhcp.setAutoExclusive(false);
    fixed.setAutoExclusive(false);
    QButtonGroup group;
    group.addButton(&dhcp);
    group.addButton(&fixed);
    Button a, b;
    a.Attach(&dhcp);
    b.Attach(&fixed);
    EXPECT_EQ(a.GetCheck() + b.GetCheck(), 0) << "none checked at first";
    a.SetCheck(1);
    b.SetCheck(1);
    EXPECT_EQ(a.GetCheck(), 0);
    b.SetCheck(0);
    EXPECT_EQ(b.GetCheck(), 0);
    EXPECT_TRUE(group.exclusive());
}

struct ShownReason {
    bool whole = false;
    int boxWidth = 0;
};

// The platform's own box with this informative text, as it is shown.
ShownReason ShowNativeBox(const QString& informative)
{
    ShownReason shown;
    QTimer::singleShot(0, [&shown] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        const QLabel* label = nullptr;
        for (const QLabel* candidate : box->findChildren<QLabel*>())
            if (candidate->text() == box->informativeText())
                label = candidate;
        EXPECT_NE(label, nullptr) << "no label shows the informative text";
        // Lines beyond the first make the label taller than its text unwrapped.
        if (label)
            shown.whole = label->height() <= label->heightForWidth(QWIDGETSIZE_MAX);
        shown.boxWidth = box->frameGeometry().width();
        box->done(0);
    });
    Platform().messageBox(nullptr, QStringLiteral("Save ERROR"), QStringLiteral("ERROR"), MessageIcon::None,
                          informative);
    return shown;
}

TEST(MessageBox, ShowsTheReasonWithItsPathWholeWhereTheScreenHasRoom)
{
    const ShownReason shown =
        ShowNativeBox(QStringLiteral("Permission denied: /etc/velora-properties/some/deeper/folder/options.ini"));
    EXPECT_TRUE(shown.whole) << "the path broken across lines";

    const int screen = QGuiApplication::primaryScreen()->availableGeometry().width();
    const ShownReason longer = ShowNativeBox(QStringLiteral("Permission denied: ") +
                                             QStringLiteral("/a-folder-with-a-long-name").repeated(60));
    EXPECT_FALSE(longer.whole) << "a path wider than the screen is broken";
    EXPECT_LE(longer.boxWidth, screen) << "the box is wider than the screen";
}

} // namespace
