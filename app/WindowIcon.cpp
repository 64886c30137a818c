#include "WindowIcon.h"

#include <QApplication>
#include <QEvent>
#include <QIconEngine>
#include <QImageReader>
#include <QMap>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace {

// Qt's own engine decodes every file given to it at once; this one knows
// the sizes and reads a file when asked, then hands the decoded picture to
// Qt's engine, which scales it and draws the disabled and selected looks.
class LazyPngEngine final : public QIconEngine {
public:
    LazyPngEngine(QString pattern, QList<int> sizes) : m_pattern(std::move(pattern)), m_sizes(std::move(sizes))
    {
        std::sort(m_sizes.begin(), m_sizes.end());
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return Decoded(size).pixmap(size, mode, state);
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        Decoded(rect.size()).paint(painter, rect, Qt::AlignCenter, mode, state);
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const int side = std::min({SideFor(size), size.width(), size.height()}); // square, scaled down to fit
        return QSize(side, side);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (const int side : m_sizes)
            sizes.append(QSize(side, side));
        return sizes;
    }

    QIconEngine* clone() const override { return new LazyPngEngine(*this); }
    QString key() const override { return QStringLiteral("LazyPngEngine"); }

private:
    // The smallest file at least as large as size, or the largest.
    int SideFor(const QSize& size) const
    {
        const int wanted = std::max(size.width(), size.height());
        for (const int side : m_sizes)
            if (side >= wanted)
                return side;
        return m_sizes.isEmpty() ? 0 : m_sizes.last();
    }

    const QIcon& Decoded(const QSize& size)
    {
        const int side = SideFor(size);
        auto it = m_decoded.find(side);
        if (it == m_decoded.end()) {
            // Read as PNG by name: a file whose kind Qt must find out would
            // load every image plugin.
            QImageReader reader(m_pattern.arg(side), "png");
            reader.setAutoDetectImageFormat(false);
            it = m_decoded.insert(side, QIcon(QPixmap::fromImage(reader.read())));
        }
        return it.value();
    }

    QString m_pattern;
    QList<int> m_sizes;
    QMap<int, QIcon> m_decoded; // by the file's size
};

// Watches the application's events for the first paint of a top-level
// window; once the event loop has come back from it twice, sets the icon
// and goes.
class FirstFrameIcon final : public QObject {
public:
    FirstFrameIcon(QIcon icon, QObject* parent) : QObject(parent), m_icon(std::move(icon)) {}

    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (m_posted || event->type() != QEvent::Paint || !receiver->isWidgetType() ||
            !static_cast<QWidget*>(receiver)->isWindow())
            return false;
        m_posted = true;
        // In a turn of the event loop after the paint's own: what that turn
        // has queued for the frame (its flush to the screen) goes first.
        QTimer::singleShot(0, this, [this] {
            QTimer::singleShot(0, this, [this] {
                QApplication::setWindowIcon(m_icon);
                deleteLater();
            });
        });
        return false;
    }

private:
    QIcon m_icon;
    bool m_posted = false;
};

} // namespace

QIcon LazyPngIcon(const QString& pattern, const QList<int>& sizes)
{
    return QIcon(new LazyPngEngine(pattern, sizes));
}

QIcon WindowIcon()
{
    return LazyPngIcon(QStringLiteral(":/velora/icons/velora-properties-%1.png"), {16, 32, 48, 64, 128});
}

void SetWindowIconAfterFirstFrame(const QIcon& icon)
{
    QCoreApplication* app = QCoreApplication::instance();
    app->installEventFilter(new FirstFrameIcon(icon, app));
}
