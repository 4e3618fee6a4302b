// The Qt view of the control model: it renders the main window and every
// open dialog of the model, and acts as the user on them.
//
// One View lives on the UI thread (the thread of the QApplication). It names
// that thread the UI thread and installs the model's hooks:
// - the wake handler, which only writes an eventfd; a QSocketNotifier on the
//   UI thread then drains what the model has waiting: dirty controls (into
//   the dialog windows), repaint requests (into the main window, at most one
//   paint per display frame), notices (shown one after another, each an
//   OK-only box over its owner) and timer armings (QTimer::singleShot, then
//   FireTimer);
// - the message box handler (a modal QMessageBox) and the save-file handler
//   (a QFileDialog that never asks before overwriting).
// Destroying the View removes the hooks again.
#pragma once

#include <QFileDialog>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>

#include "app/qt/dialog_view.h"
#include "app/qt/sheet_view.h"
#include "platform/ui.h"

class QSocketNotifier;
class QWidget;

namespace trelvix::view {

class MainWindow;

class View : public QObject {
    Q_OBJECT

  public:
    View();
    ~View() override;
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    MainWindow* mainWindow() const { return mainWindow_; }
    // The window of an open dialog (for a page of the sheet, the page in its
    // tab), or nullptr.
    DialogView* dialogView(platform::DialogId dialog) const;
    // The configuration sheet's window, or nullptr.
    SheetView* sheetView() const { return sheet_; }
    // The window a box or dialog owned by `owner` goes over: the owner's
    // dialog window, else the main window.
    QWidget* ownerWindow(platform::DialogId owner) const;

    // Takes in at once what the model has waiting (what a wake-up does).
    void pumpModel();

    // The notice box showing now (nullptr: none), and how many were shown.
    QMessageBox* currentNotice() const { return currentNotice_; }
    uint32_t noticesShown() const { return noticesShown_; }

    // Another start asked for the window: the main window comes to the
    // front, and over it the dialogs and boxes it has open, the one that
    // takes the input (a modal one) on top.
    void bringToFront();

    // The menu command of a menu-bar button.
    void runMenuCommand(int command);
    // A stop signal: closes the main window once no modal box waits for an
    // answer (one that does is answered no/cancel first).
    void requestClose();
    // The main window is closing: the shell's shutdown in order.
    void shutDown();

    // A recorded log in place of a port: "Play log…" of the communication
    // dialog asks for the file (a file dialog over it, opened with open());
    // playLog plays the file named (trelvix --play) and shows its controls.
    void choosePlayLog();
    bool playLog(const QString& path);
    // The file dialog choosePlayLog shows, while it shows.
    QFileDialog* playLogDialog() const { return playLogDialog_; }

  signals:
    // The shutdown asks the event loop to end with this code.
    void quitRequested(int code);

  private:
    QPointer<QFileDialog> playLogDialog_;
    struct PendingNotice {
        QString text;
        QString caption;
        unsigned style;
        platform::DialogId owner;
    };

    static void OnWake(unsigned reasons, void* context);
    static void OnDirty(const platform::DirtyControl& dirty, void* context);
    static void OnNotice(const char16_t* text, const char16_t* caption, unsigned style,
                         platform::DialogId owner, void* context);
    static void OnTimerRequest(const platform::TimerRequest& request, void* context);
    static int OnMessageBox(const char16_t* text, const char16_t* caption, unsigned style,
                            platform::DialogId owner, void* context);
    static bool OnSaveFile(platform::SaveFileRequest& request, void* context);

    void takeWakeUps();
    void handle(unsigned reasons);
    void syncDialog(platform::DialogId dialog);
    void syncSheet();
    void syncPage(platform::DialogId page);
    void dropDialog(platform::DialogId dialog);
    void showNextNotice();
    // Runs a modal box or file dialog that the logic waits on.
    int waitForAnswer(QDialog* dialog);

    int wakeFd_ = -1;
    // Why the view was woken since it last looked (any thread sets bits).
    std::atomic<unsigned> pendingReasons_{0};
    QSocketNotifier* wakeNotifier_ = nullptr;
    MainWindow* mainWindow_ = nullptr;
    // Every open dialog's view, the sheet's pages included.
    std::map<platform::DialogId, QPointer<DialogView>> dialogs_;
    QPointer<SheetView> sheet_;
    std::deque<PendingNotice> notices_;
    QPointer<QMessageBox> currentNotice_;
    uint32_t noticesShown_ = 0;
    // The modal boxes the logic waits on (nested), the innermost.
    int waitingAnswers_ = 0;
    QPointer<QDialog> waitingBox_;
};

// Model texts: "\r\n" and "\r" break lines.
QString FromModelText(const char16_t* text);
QString FromModelText(const std::u16string& text);

}  // namespace trelvix::view
