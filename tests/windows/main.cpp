#include <gtest/gtest.h>
#include <QApplication>

namespace {

QtMessageHandler qtDefault = nullptr;

// The offscreen platform reports every window operation it leaves out.
void QuietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("This plugin does not support")))
        return;
    qtDefault(type, context, message);
}

}  // namespace

int main(int argc, char* argv[])
{
    // Listing the tests happens without a display too.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qtDefault = qInstallMessageHandler(QuietOffscreen);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
