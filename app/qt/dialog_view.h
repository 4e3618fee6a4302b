// A real QDialog built from any open dialog of the control model: each
// control becomes the matching widget, placed from its dialog units (a
// horizontal unit is a quarter of the dialog font's average character width,
// a vertical unit an eighth of its height, so the dialog grows with the
// screen's font), and widget and model are kept in step both ways. The
// window is window-modal over the main window and has an OK button; OK,
// Escape and the window's close button ask the logic to close the dialog
// (UiEvent::Closing), and the window goes only when the model has closed the
// dialog. A busy dialog takes no input and cannot be closed; one that may be
// stopped (a port search) shows a Stop button, and Stop, Escape and the close
// button ask the logic to stop (UiEvent::Stop).
//
// A page of the configuration sheet is built the same way but is no window:
// it sits in one of the sheet's tabs (SheetView), has no OK button, and
// Escape asks the sheet to close.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <vector>

#include "platform/ui.h"

class QButtonGroup;
class QRect;
class QPushButton;
class QTimer;
class QWidget;

namespace trelvix::view {

// Moves a window that is about to show over its owner (centred on it) and
// within the owner's screen.
void PlaceOver(QWidget* window, QWidget* owner);

class DialogView : public QDialog {
    Q_OBJECT

  public:
    DialogView(platform::DialogId dialog, QWidget* owner);
    // A page of the sheet, a child widget of `parent`; closing it asks the
    // sheet's window (`sheet`) to close.
    DialogView(platform::DialogId dialog, platform::DialogId sheet, QWidget* parent);

    platform::DialogId dialog() const { return dialog_; }
    // The widget of the first control with this ID (nullptr: none).
    QWidget* controlWidget(int control) const;
    // The widget of the control at this position of the dialog's list.
    QWidget* controlWidgetAt(size_t index) const;
    size_t controlCount() const { return controls_.size(); }
    // nullptr for a page of the sheet.
    QPushButton* okButton() const { return ok_; }
    // Shown while the dialog is busy and may be stopped (a port search);
    // nullptr for a page of the sheet.
    QPushButton* stopButton() const { return stop_; }
    bool isPage() const { return closeTarget_ != dialog_; }
    // The dialog font's average character width (of the 52 letters) and
    // pixels of dialog units x (horizontal) and y (vertical).
    int averageCharWidth() const;
    int unitsToX(int units) const;
    int unitsToY(int units) const;

    // Whether the model's controls are still those this window was built for.
    bool matches(const std::vector<platform::ControlSpec>& controls) const;
    // The model changed the control (kChanged* bits).
    void applyChange(int control, unsigned changes);
    // How often the texts that only show (static texts, read-only fields)
    // were brought up to date: at most once per frame of the main window.
    uint32_t textFlushes() const { return textFlushes_; }
    // The model's busy flag of the dialog.
    void applyBusy();
    // The model closed the dialog: the window goes.
    void end();

    // Texts of controls nobody addresses (ID 0 or -1) cannot be read from the
    // model one by one; they come from the dialog's template. The templates
    // of dialogs 100, 165, 300 and 301 and of the sheet's pages are known; a
    // front end adds its own.
    static void AddTemplate(const DialogTemplate& dialog);

  public slots:
    void accept() override;
    void reject() override;

  private:
    struct Entry {
        platform::ControlSpec spec;
        QWidget* widget;
    };

    void build();
    QWidget* makeWidget(size_t index);
    void fitText(size_t index);
    void reflow(int width, int height);
    QRect occupied(size_t index) const;
    void connectWidget(size_t index);
    void load(size_t index, unsigned changes);
    QString initialText(size_t index) const;
    void userRadioClick(size_t index);
    void askToClose();
    void askToStop();

    platform::DialogId dialog_;
    // The dialog that Closing goes to: this one, or the sheet of a page.
    platform::DialogId closeTarget_;
    QWidget* content_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* stop_ = nullptr;
    std::vector<Entry> controls_;
    bool ending_ = false;
    // Texts that only show, changed since the last flush (a statistics text
    // rewritten 23 times a second is drawn at the frame rate).
    void flushTexts();
    std::vector<size_t> pendingTexts_;
    QTimer* textTimer_ = nullptr;
    QElapsedTimer sinceTexts_;
    uint32_t textFlushes_ = 0;
};

}  // namespace trelvix::view
