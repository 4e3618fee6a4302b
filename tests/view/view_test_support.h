// The view's tests: a View on the offscreen platform, over modules reset to
// their program-start state, and waits that run the event loop until a
// condition holds (never for a time).
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

#include "app/qt/dialog_view.h"
#include "app/qt/main_window.h"
#include "app/qt/view.h"
#include "app/shell.h"
#include "support/paths.h"
#include "support/reset.h"
#include "support/wait.h"

namespace viewtest {

// Runs the event loop until the condition holds; false when the deadline
// came first.
template <typename Condition>
bool Spin(Condition condition) {
    const Deadline deadline;
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (condition()) return true;
        if (deadline.Passed()) return false;
        PauseBriefly();
    }
}

// The visible window of type T (a box, a file dialog), or nullptr.
template <typename T>
T* VisibleWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<T*>(w); t != nullptr && t->isVisible()) return t;
    return nullptr;
}

// Calls act with the window of type T once one shows (from inside whatever
// event loop runs then, a modal one included).
template <typename T>
void WhenShown(std::function<void(T*)> act) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (T* w = VisibleWindow<T>()) {
            timer->stop();
            timer->deleteLater();
            act(w);
        }
    });
    timer->start(1);
}

// build/<preset>/screenshots/<name>.png (or under TRELVIX_TEST_BUILD);
// *saved (when given) tells whether the file was written.
inline std::string SaveScreenshot(QWidget* widget, const std::string& name, bool* saved = nullptr) {
    const std::string dir = TestBuildDir() + "/screenshots";
    std::error_code error;  // a folder that cannot be made shows as a file not written
    std::filesystem::create_directories(dir, error);
    const std::string path = dir + "/" + name + ".png";
    const bool written = widget->grab().save(QString::fromStdString(path));
    if (saved != nullptr) *saved = written;
    return path;
}

// A View with its main window shown and painted once (the deferred start-up
// done).
class ViewTest : public TrelvixTest {
  protected:
    void SetUp() override {
        TrelvixTest::SetUp();
        trelvix::ResetShell();
        view = std::make_unique<trelvix::view::View>();
        main()->show();
        ASSERT_TRUE(Spin([&] { return main()->paintCount() > 0 && trelvix::StartUpDone(); }));
    }
    void TearDown() override {
        view.reset();
        trelvix::ResetShell();
        TrelvixTest::TearDown();
    }

    trelvix::view::MainWindow* main() const { return view->mainWindow(); }
    trelvix::view::DialogView* dialog(int id) const { return view->dialogView(id); }

    std::unique_ptr<trelvix::view::View> view;
};

}  // namespace viewtest
