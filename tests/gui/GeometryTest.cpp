// The sheet as laid out with each font Debian ships for it, in each language,
// under Fusion and under a style sheet: every text fits its control, every
// tab shows without scroll buttons, the sheet fits its screen with a title
// bar above it, and on every tab the hint line and Save show whole (a page
// taller than the room scrolls above them). ctest runs these on the
// default screen and on an 800x480 one, each at scale 1 and 2.

#include "EditorFixture.h"
#include "TextFit.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QLocale>
#include <QScreen>
#include <QStyleFactory>
#include <QTabBar>
#include <QToolButton>

namespace {

struct Look {
    const char* name;
    const char* family;
    const char* language; // a locale name
    bool styleSheet;
};

// A style sheet of the kind a desktop or an integrator sets: padding and
// borders that Qt's own style does not have.
constexpr const char* kStyleSheet =
    "QLabel { padding: 1px 2px; } "
    "QPushButton { padding: 3px 10px; border: 1px solid gray; border-radius: 3px; } "
    "QLineEdit, QComboBox { padding: 1px 3px; border: 1px solid gray; } "
    "QTabBar::tab { padding: 4px 12px; }";

// Why a shown control's text does not fit it; empty when it does.
std::string Clipped(QWidget* widget)
{
    QString text;
    if (auto* label = qobject_cast<QLabel*>(widget))
        text = label->text();
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        text = button->text();
    if (text.isEmpty())
        return {};
    const QFontMetrics metrics(widget->font());
    const QRect area = TextArea(widget);
    const auto said = [&](const char* what, int needs, int has) {
        return "\"" + text.toStdString() + "\" (" + widget->metaObject()->className() + " " +
               widget->objectName().toStdString() + ") needs " + std::to_string(needs) + " px of " + what +
               ", has " + std::to_string(has) + "\n";
    };
    auto* label = qobject_cast<QLabel*>(widget);
    if (label && label->wordWrap() && (text.contains(QLatin1Char('\n')) || 2 * label->height() > 3 * metrics.height())) {
        // Running text, wrapped on purpose: all its lines show.
        const int height = metrics.boundingRect(QRect(0, 0, area.width(), 1 << 20), Qt::TextWordWrap, text).height();
        return height <= area.height() ? std::string() : said("height", height, area.height());
    }
    // One line: its advance and its height.
    std::string why;
    if (metrics.horizontalAdvance(text) > area.width())
        why += said("width", metrics.horizontalAdvance(text), area.width());
    if (metrics.height() > area.height())
        why += said("height", metrics.height(), area.height());
    return why;
}

// The widget shows whole: no parent up to its window cuts it (a scroll
// area's viewport, a page holder, the window).
std::string CutOff(const QWidget* widget)
{
    if (!widget->isVisible())
        return widget->objectName().toStdString() + " is hidden\n";
    for (const QWidget* w = widget; w && !w->isWindow(); w = w->parentWidget()) {
        const QWidget* parent = w->parentWidget();
        const QRect inParent(widget->mapTo(parent, QPoint(0, 0)), widget->size());
        if (!parent->rect().contains(inParent))
            return widget->objectName().toStdString() + " is cut by " + parent->metaObject()->className() + " " +
                   parent->objectName().toStdString() + "\n";
    }
    return {};
}

class Geometry : public EditorTest, public ::testing::WithParamInterface<Look> {
protected:
    void SetUp() override
    {
        const Look& look = GetParam();
        m_font = QApplication::font();
        m_style = QApplication::style()->name();
        if (!QFontInfo(QFont(QString::fromLatin1(look.family))).family().startsWith(QString::fromLatin1(look.family)))
            GTEST_SKIP() << look.family << " is not installed (scripts/deps.sh test installs it)";
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QFont font(QString::fromLatin1(look.family));
        font.setPointSize(m_font.pointSize() > 0 ? m_font.pointSize() : 9);
        QApplication::setFont(font);
        if (look.styleSheet)
            qApp->setStyleSheet(QString::fromLatin1(kStyleSheet));
        m_translation = InstallTranslation(QLocale(QString::fromLatin1(look.language)));
        EditorTest::SetUp();
    }

    void TearDown() override
    {
        EditorTest::TearDown();
        m_translation.reset();
        qApp->setStyleSheet(QString());
        QApplication::setFont(m_font);
        QApplication::setStyle(m_style);
    }

    QFont m_font;
    QString m_style;
    std::unique_ptr<QTranslator> m_translation;
};

TEST_P(Geometry, EveryTextFitsEveryTabShowsTheSheetFitsTheScreen)
{
    const qreal scale = sheet->Window()->devicePixelRatioF();
    SCOPED_TRACE("scale " + std::to_string(scale));
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) {
        EXPECT_EQ(scale, qEnvironmentVariable("QT_SCALE_FACTOR").toDouble()) << "the scale asked for";
    }
    std::string clipped;
    QSize largest;
    auto* hintLine = sheet->Window()->findChild<QLabel*>(QStringLiteral("hintLine"));
    ASSERT_NE(hintLine, nullptr);
    for (int index = 0; index < sheet->GetPageCount(); ++index) {
        const std::string caption = sheet->GetPage(index)->TemplateCaption().toStdString();
        const Tab tab = caption;
        Select(tab);
        QApplication::processEvents();
        for (QWidget* widget : sheet->Window()->findChildren<QWidget*>())
            if (widget->isVisible())
                clipped += Clipped(widget);
        // Every hint the page can show, in the line under the tabs.
        for (QLineEdit* edit : Page(tab).Window()->findChildren<QLineEdit*>()) {
            if (!edit->isEnabled() || qobject_cast<QComboBox*>(edit->parentWidget()))
                continue;
            edit->setText(QStringLiteral("?"));
            edit->setFocus();
            QApplication::processEvents();
            clipped += Clipped(hintLine);
        }
        largest = largest.expandedTo(sheet->Window()->size());
        if (tab != kHelp)
            clipped += CutOff(Control(tab, DataPage::kSave)) + CutOff(Control(tab, DataPage::kCancel));
        clipped += CutOff(hintLine);

        QTabBar* bar = sheet->Tabs()->tabBar();
        for (int i = 0; i < bar->count(); ++i)
            EXPECT_TRUE(bar->rect().contains(bar->tabRect(i))) << "tab " << bar->tabText(i).toStdString() << " is cut";
        for (QToolButton* scroll : bar->findChildren<QToolButton*>())
            EXPECT_FALSE(scroll->isVisible()) << "the tab bar shows scroll buttons";
        EXPECT_GE(bar->width(), bar->sizeHint().width()) << "on tab " << tab;
    }
    // The line a Save leaves beside the tabs.
    Save(kGeneral);
    QApplication::processEvents();
    auto* saved = sheet->Window()->findChild<QLabel*>(QStringLiteral("savedLine"));
    ASSERT_NE(saved, nullptr);
    EXPECT_TRUE(saved->isVisible());
    clipped += Clipped(saved);
    EXPECT_FALSE(hintLine->text().isEmpty()) << "the hints were shown";
    EXPECT_EQ(clipped, "");
    // With a title bar of up to 32 pixels on top, placed so that it is on
    // the screen.
    const QRect room = sheet->Window()->screen()->availableGeometry();
    SCOPED_TRACE("screen " + std::to_string(room.width()) + "x" + std::to_string(room.height()));
    EXPECT_LE(largest.width(), room.width());
    EXPECT_LE(largest.height() + 32, room.height()) << largest.width() << "x" << largest.height();
    const QRect placed = sheet->Window()->geometry();
    EXPECT_GE(placed.top(), room.top() + 32) << "no room for the title bar on the screen";
    EXPECT_LE(placed.bottom(), room.bottom());
    EXPECT_GE(placed.left(), room.left());
    EXPECT_LE(placed.right(), room.right());

    // Another program's change brings its notice: the sheet stays on the
    // screen, Save in view.
    WriteBytes(folder.Path(), FileText() + "; changed elsewhere\r\n");
    auto* notice = sheet->Window()->findChild<QWidget*>(QStringLiteral("changedNotice"));
    ASSERT_NE(notice, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([notice] { return notice->isVisible(); }, 3000));
    // Laid out again level by level, each on a posted request; the checks
    // below say where it ended if it never fits.
    (void)QTest::qWaitFor([this, room] { return sheet->Window()->geometry().bottom() <= room.bottom(); }, 1000);
    const QRect grown = sheet->Window()->geometry();
    EXPECT_GE(grown.top(), room.top() + 32) << "with the notice";
    EXPECT_LE(grown.bottom(), room.bottom()) << "with the notice";
    EXPECT_EQ(CutOff(Control(kGeneral, DataPage::kSave)) + CutOff(notice), "");
}

std::vector<Look> Looks()
{
    std::vector<Look> looks;
    const std::pair<const char*, const char*> fonts[] = {
        {"DejaVu", "DejaVu Sans"},           {"LiberationSans", "Liberation Sans"},
        {"NimbusSans", "Nimbus Sans"},       {"NotoSansCJK", "Noto Sans CJK SC"},
        {"WenQuanYi", "WenQuanYi Micro Hei"},
    };
    static std::vector<std::string> names;
    names.reserve(40);
    for (const auto& [short_, family] : fonts)
        for (const char* language : {"C", "zh_CN"})
            for (const bool sheetStyle : {false, true}) {
                names.push_back(std::string(short_) + "_" + (language[0] == 'C' ? "English" : "Chinese") +
                                (sheetStyle ? "_StyleSheet" : "_Fusion"));
                looks.push_back({names.back().c_str(), family, language, sheetStyle});
            }
    return looks;
}

INSTANTIATE_TEST_SUITE_P(Looks, Geometry, ::testing::ValuesIn(Looks()),
                         [](const ::testing::TestParamInfo<Look>& look) { return std::string(look.param.name); });

} // namespace
