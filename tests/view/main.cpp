// The view's test program: one QApplication on the offscreen platform (unless
// the environment names another) for all the tests. Its screen is 1920x1200
// at 96 dpi, or at the dots per inch TRELVIX_TEST_DPI gives.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QByteArray>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The offscreen platform with a screen of its own, described in a file.
QByteArray OffscreenWithScreen() {
    const QByteArray dpi = qEnvironmentVariableIsEmpty("TRELVIX_TEST_DPI")
                               ? QByteArray("96")
                               : qgetenv("TRELVIX_TEST_DPI");
    char path[] = "/tmp/trelvix-screen-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return "offscreen";
    const QByteArray config =
        "{\"screens\": [{\"name\": \"test\", \"x\": 0, \"y\": 0, "
        "\"width\": 1920, \"height\": 1200, \"logicalDpi\": " +
        dpi + ", \"logicalBaseDpi\": 96, \"dpr\": 1}]}\n";
    const bool written = write(fd, config.constData(), static_cast<size_t>(config.size())) ==
                         static_cast<ssize_t>(config.size());
    close(fd);
    if (!written) return "offscreen";
    static std::string keep(path);  // removed at exit
    std::atexit([] { std::remove(keep.c_str()); });
    return "offscreen:configfile=" + QByteArray(path);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || qgetenv("QT_QPA_PLATFORM") == "offscreen")
        qputenv("QT_QPA_PLATFORM", OffscreenWithScreen());
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
