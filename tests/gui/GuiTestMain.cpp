#include <QApplication>

#include <gtest/gtest.h>

namespace {

QtMessageHandler g_standardHandler = nullptr;

// The offscreen platform warns about window hints it has no use for.
void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QLatin1String("propagateSizeHints")) || message.contains(QLatin1String("XDG_RUNTIME_DIR")))
        return;
    g_standardHandler(type, context, message);
}

} // namespace

int main(int argc, char** argv)
{
    g_standardHandler = qInstallMessageHandler(QuietHandler);
    // Offscreen, on the screen VELORA_TEST_QPA describes when it is set
    // ("offscreen:configfile=SCREENS.json").
    const QByteArray platform = qgetenv("VELORA_TEST_QPA");
    qputenv("QT_QPA_PLATFORM", platform.startsWith("offscreen") ? platform : QByteArray("offscreen"));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
