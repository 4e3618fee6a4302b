#include "app/qt/view.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>
#include <vector>

#include "app/log_player.h"
#include "app/qt/dialog_view.h"
#include "app/qt/main_window.h"
#include "app/shell.h"
#include "platform/text.h"
#include "resources/config_pages.h"
#include "serial/comm_dialog.h"
#include "serial/port_reconnect.h"

// The embedded icon, from a static library: its registration is called.
static void InitViewResources() {
    Q_INIT_RESOURCE(trelvix);
}

namespace trelvix::view {

namespace {

// The view's own reason: the port's device went away or may be back.
constexpr unsigned kWakeReconnect = 0x100;
constexpr unsigned kAllReasons = platform::kWakeControls | platform::kWakeRepaint |
                                 platform::kWakeNotices | platform::kWakeTimers | kWakeReconnect;

QMessageBox::Icon BoxIcon(unsigned style) {
    switch (style & 0xF0u) {
        case 0x10:
            return QMessageBox::Critical;
        case platform::MB_ICONQUESTION:
            return QMessageBox::Question;
        case platform::MB_ICONEXCLAMATION:
            return QMessageBox::Warning;
        case platform::MB_ICONINFORMATION:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

// A save dialog's filter: "NMEA Text (*.txt)" as it is; a description
// without its pattern gets it added.
QString NameFilter(const platform::FileType& type) {
    QString description = QString::fromUtf16(type.description);
    if (description.contains(u'(')) return description;
    return description + QStringLiteral(" (") + QString::fromUtf16(type.pattern) + u')';
}

}  // namespace

QString FromModelText(const char16_t* text) {
    QString s = QString::fromUtf16(text);
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(u'\r', u'\n');
    return s;
}

QString FromModelText(const std::u16string& text) {
    return FromModelText(text.c_str());
}

void View::choosePlayLog() {
    if (playLogDialog_ != nullptr) return;
    QPointer<QFileDialog> dialog = new QFileDialog(ownerWindow(platform::ActiveDialog()));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setWindowTitle(tr("Play log"));
    dialog->setNameFilters(
        {tr("Receiver logs (*.log *.nmea *.txt *.bin *.sirf *.gz)"), tr("All files (*)")});
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this,
            [this](const QString& path) { playLog(path); });
    playLogDialog_ = dialog;
    dialog->open();
}

bool View::playLog(const QString& path) {
    const bool started = StartLogPlay(path.toUtf8().constData());
    mainWindow_->playBar()->refresh();
    mainWindow_->refreshLinkStatus();
    return started;
}

View::View() {
    InitViewResources();
    platform::SetUiThread();
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ >= 0) {
        wakeNotifier_ = new QSocketNotifier(wakeFd_, QSocketNotifier::Read, this);
        connect(wakeNotifier_, &QSocketNotifier::activated, this, [this] { takeWakeUps(); });
    }
    mainWindow_ = new MainWindow(*this);
    platform::SetMessageBoxHandler(OnMessageBox, this);
    platform::SetSaveFileHandler(OnSaveFile, this);
    platform::SetWakeHandler(OnWake, this);
    SetPlayLogChooser([](void* view) { static_cast<View*>(view)->choosePlayLog(); }, this);
    SetReconnectWake([](void* context) { OnWake(kWakeReconnect, context); }, this);
    // What was waiting before the wake handler came wakes nobody.
    handle(kAllReasons);
}

View::~View() {
    SetReconnectWake(nullptr, nullptr);
    SetPlayLogChooser(nullptr, nullptr);
    delete playLogDialog_.data();
    platform::SetWakeHandler(nullptr, nullptr);
    platform::SetMessageBoxHandler(nullptr, nullptr);
    platform::SetSaveFileHandler(nullptr, nullptr);
    for (auto& [id, dialog] : dialogs_) delete dialog.data();
    dialogs_.clear();
    delete currentNotice_.data();
    delete mainWindow_;
    if (wakeFd_ >= 0) close(wakeFd_);
}

// Any thread, outside the model's lock: no allocation, no waiting.
void View::OnWake(unsigned reasons, void* context) {
    auto* self = static_cast<View*>(context);
    self->pendingReasons_.fetch_or(reasons, std::memory_order_acq_rel);
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(self->wakeFd_, &one, sizeof one);
}

void View::takeWakeUps() {
    uint64_t count;
    [[maybe_unused]] ssize_t got = read(wakeFd_, &count, sizeof count);
    handle(pendingReasons_.exchange(0, std::memory_order_acq_rel));
}

void View::pumpModel() {
    pendingReasons_.store(0, std::memory_order_release);
    handle(kAllReasons);
}

void View::handle(unsigned reasons) {
    if ((reasons & platform::kWakeControls) != 0) platform::DrainDirtyControls(OnDirty, this);
    if ((reasons & platform::kWakeRepaint) != 0 && mainWindow_ != nullptr)
        mainWindow_->requestFrame();
    if ((reasons & platform::kWakeTimers) != 0) platform::TakeTimerRequests(OnTimerRequest, this);
    if ((reasons & platform::kWakeNotices) != 0) showNextNotice();
    if ((reasons & kWakeReconnect) != 0 && ServiceReconnect() && mainWindow_ != nullptr)
        mainWindow_->refreshLinkStatus();
}

DialogView* View::dialogView(platform::DialogId dialog) const {
    auto it = dialogs_.find(dialog);
    return it != dialogs_.end() ? it->second.data() : nullptr;
}

QWidget* View::ownerWindow(platform::DialogId owner) const {
    if (owner == platform::kConfigSheetWindow && sheet_ != nullptr) return sheet_;
    // A page's window is the sheet's.
    if (DialogView* d = dialogView(owner)) return d->window();
    return mainWindow_;
}

// --- logic -> view ---------------------------------------------------------------

void View::OnDirty(const platform::DirtyControl& dirty, void* context) {
    auto* self = static_cast<View*>(context);
    if (dirty.control == 0) {
        self->syncDialog(dirty.dialog);
    } else if (DialogView* d = self->dialogView(dirty.dialog)) {
        d->applyChange(dirty.control, dirty.changes);
    }
}

void View::syncDialog(platform::DialogId dialog) {
    if (dialog == platform::kConfigSheetWindow) {
        syncSheet();
        return;
    }
    if (SheetView::IsPage(dialog)) {
        syncPage(dialog);
        return;
    }
    DialogView* shown = dialogView(dialog);
    if (!platform::DialogIsOpen(dialog)) {
        dropDialog(dialog);
        return;
    }
    // A dialog reopened with other controls gets a new window.
    if (shown != nullptr && !shown->matches(platform::DialogControls(dialog))) {
        dropDialog(dialog);
        shown = nullptr;
    }
    if (shown == nullptr) {
        shown = new DialogView(dialog, mainWindow_);
        dialogs_[dialog] = shown;
        shown->adjustSize();
        PlaceOver(shown, mainWindow_);
        shown->open();
        // Dialog 100: "Switch to SiRF" takes the keyboard when it can be
        // pressed (the model knows nothing of focus).
        QWidget* button = shown->controlWidget(kSwitchToSirfButton);
        if (dialog == kSwitchToSirfDialog && button != nullptr && button->isEnabled())
            button->setFocus(Qt::OtherFocusReason);
    }
    shown->applyBusy();
}

// The sheet's window with a tab for every page already open; pages opened
// later get theirs as they come.
void View::syncSheet() {
    if (!platform::DialogIsOpen(platform::kConfigSheetWindow)) {
        dropDialog(platform::kConfigSheetWindow);
        return;
    }
    if (sheet_ != nullptr) return;
    sheet_ = new SheetView(mainWindow_);
    for (const DialogTemplate* page : kConfigSheetPages) syncPage(page->id);
    sheet_->fitScreen();
    sheet_->open();
}

void View::syncPage(platform::DialogId page) {
    if (!platform::DialogIsOpen(page)) {
        dropDialog(page);
        return;
    }
    if (sheet_ == nullptr) return;
    DialogView* shown = sheet_->addPage(page);
    dialogs_[page] = shown;
    if (shown != nullptr) shown->applyBusy();
    sheet_->followModel();
}

void View::dropDialog(platform::DialogId dialog) {
    if (dialog == platform::kConfigSheetWindow) {
        // Its pages go with it.
        QPointer<SheetView> sheet = sheet_;
        sheet_ = nullptr;
        for (const DialogTemplate* page : kConfigSheetPages) dialogs_.erase(page->id);
        if (sheet != nullptr) sheet->end();
        return;
    }
    auto it = dialogs_.find(dialog);
    if (it == dialogs_.end()) return;
    QPointer<DialogView> d = it->second;
    dialogs_.erase(it);
    if (SheetView::IsPage(dialog)) {
        if (sheet_ != nullptr) sheet_->removePage(dialog);
        return;
    }
    if (d != nullptr) d->end();
}

void View::OnTimerRequest(const platform::TimerRequest& request, void* context) {
    auto* self = static_cast<View*>(context);
    QTimer::singleShot(static_cast<int>(request.milliseconds), Qt::PreciseTimer, self, [request] {
        platform::FireTimer(request.dialog, request.timer, request.serial);
    });
}

// --- notices -----------------------------------------------------------------------

void View::OnNotice(const char16_t* text, const char16_t* caption, unsigned style,
                    platform::DialogId owner, void* context) {
    auto* self = static_cast<View*>(context);
    self->notices_.push_back({FromModelText(text), QString::fromUtf16(caption), style, owner});
}

// One notice at a time, over its owner. The model's queue holds the rest
// (bounded): they are taken only when the ones taken before have been shown.
void View::showNextNotice() {
    if (currentNotice_ != nullptr) return;
    if (notices_.empty()) platform::DrainNotices(OnNotice, this);
    if (notices_.empty()) return;
    PendingNotice n = std::move(notices_.front());
    notices_.pop_front();
    auto* box =
        new QMessageBox(BoxIcon(n.style), n.caption, n.text, QMessageBox::Ok, ownerWindow(n.owner));
    box->setAttribute(Qt::WA_DeleteOnClose);
    currentNotice_ = box;
    ++noticesShown_;
    // The next one once this one is gone (answered, or its owner closed),
    // from the event loop.
    connect(box, &QObject::destroyed, this,
            [this] { QTimer::singleShot(0, this, [this] { showNextNotice(); }); });
    box->open();
}

// --- modal boxes and the save-file dialog (UI thread) --------------------------------

int View::OnMessageBox(const char16_t* text, const char16_t* caption, unsigned style,
                       platform::DialogId owner, void* context) {
    auto* self = static_cast<View*>(context);
    const unsigned kind = style & 0xFu;
    QMessageBox::StandardButton first = QMessageBox::Ok;
    QMessageBox::StandardButton second = QMessageBox::NoButton;
    if (kind == platform::MB_YESNO) {
        first = QMessageBox::Yes;
        second = QMessageBox::No;
    } else if (kind == platform::MB_OKCANCEL) {
        second = QMessageBox::Cancel;
    }
    // On the heap: its owner may go while it waits (a dialog closed by the
    // shutdown), and takes the box with it.
    QPointer<QMessageBox> box =
        new QMessageBox(BoxIcon(style), QString::fromUtf16(caption), FromModelText(text),
                        first | second, self->ownerWindow(owner));
    // MB_DEFBUTTON2: Enter answers No (or Cancel). Escape answers the second
    // button, or OK on a box that has only OK.
    const bool secondIsDefault =
        second != QMessageBox::NoButton && (style & platform::MB_DEFBUTTON2) != 0;
    box->setDefaultButton(secondIsDefault ? second : first);
    box->setEscapeButton(second != QMessageBox::NoButton ? second : first);
    const int answer = self->waitForAnswer(box);
    delete box.data();
    // Whatever is not the first button (a box closed by the shutdown, too)
    // is No or Cancel.
    if (kind == platform::MB_YESNO)
        return answer == QMessageBox::Yes ? platform::IDYES : platform::IDNO;
    if (kind == platform::MB_OKCANCEL)
        return answer == QMessageBox::Ok ? platform::IDOK : platform::IDCANCEL;
    return platform::IDOK;
}

bool View::OnSaveFile(platform::SaveFileRequest& request, void* context) {
    auto* self = static_cast<View*>(context);
    QWidget* owner = self->ownerWindow(request.owner);
    QPointer<QFileDialog> dialog = new QFileDialog(owner);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // The logic asks itself before it replaces a file.
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    QStringList filters;
    for (size_t i = 0; i < request.typeCount; ++i) filters << NameFilter(request.types[i]);
    dialog->setNameFilters(filters);
    if (request.selectedType < static_cast<size_t>(filters.size()))
        dialog->selectNameFilter(filters[static_cast<qsizetype>(request.selectedType)]);
    if (request.defaultExtension != nullptr)
        dialog->setDefaultSuffix(QString::fromUtf16(request.defaultExtension));
    dialog->selectFile(QString::fromUtf16(request.fileName));
    const bool accepted = self->waitForAnswer(dialog) == QDialog::Accepted;
    if (dialog == nullptr) return false;
    const QStringList chosen = dialog->selectedFiles();
    delete dialog.data();
    if (!accepted || chosen.isEmpty() || chosen.constFirst().isEmpty()) return false;
    const QString& path = chosen.constFirst();
    if (path.size() >= static_cast<qsizetype>(platform::kFileNameUnits)) {
        // Cut, it would name another file.
        QMessageBox::information(owner, QStringLiteral("Save"),
                                 QStringLiteral("The path is longer than %1 characters.")
                                     .arg(platform::kFileNameUnits - 1));
        return false;
    }
    platform::Utf16Copy(request.fileName, platform::kFileNameUnits,
                        reinterpret_cast<const char16_t*>(path.utf16()));
    return true;
}

int View::waitForAnswer(QDialog* dialog) {
    QPointer<QDialog> outer = waitingBox_;
    waitingBox_ = dialog;
    ++waitingAnswers_;
    const int answer = dialog->exec();
    --waitingAnswers_;
    waitingBox_ = outer;
    return answer;
}

// --- the shell -----------------------------------------------------------------------

void View::bringToFront() {
    if (mainWindow_->isMinimized()) mainWindow_->showNormal();
    mainWindow_->raise();
    mainWindow_->activateWindow();
    // The windows over it, in the order they stack now: each is raised in
    // turn, so they keep their order above the main window.
    auto over = [this](QWidget* w) {
        for (QWidget* p = w->parentWidget(); p != nullptr; p = p->parentWidget())
            if (p == mainWindow_) return true;
        return false;
    };
    QWidget* top = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || !over(w)) continue;
        w->raise();
        top = w;
    }
    if (QWidget* modal = QApplication::activeModalWidget()) top = modal;
    if (top != nullptr) {
        top->raise();
        top->activateWindow();
    }
}

void View::runMenuCommand(int command) {
    if (RunMenuCommand(command)) {
        mainWindow_->close();
        return;
    }
    pumpModel();
}

void View::requestClose() {
    // Inside a modal box's or file dialog's own loop the logic waits for its
    // answer: that box is answered "no" first, and the window closes once the
    // logic has returned to the main loop.
    if (waitingAnswers_ > 0) {
        if (waitingBox_ != nullptr) waitingBox_->reject();
        QTimer::singleShot(0, this, [this] { requestClose(); });
        return;
    }
    mainWindow_->close();
}

void View::shutDown() {
    ShellWindow window{
        [](void* self) { static_cast<View*>(self)->mainWindow_->destroyMenuBar(); },
        [](platform::DialogId dialog, void* self) { static_cast<View*>(self)->dropDialog(dialog); },
        [](int code, void* self) { emit static_cast<View*>(self)->quitRequested(code); }, this};
    ShutDownShell(window);
    // Whatever else the model still shows goes with the main window.
    std::vector<platform::DialogId> open;
    for (auto& [id, dialog] : dialogs_) open.push_back(id);
    for (platform::DialogId id : open) dropDialog(id);
}

}  // namespace trelvix::view
