// The configuration sheet's window (platform::kConfigSheetWindow): one
// window-modal dialog over the main window, captioned as the model says,
// holding a tab per page with the tabs at the bottom, in the sheet's tab
// order (kConfigSheetPages), each labelled with its page's caption. Each
// page is a DialogView built by the generic builder, in a scroll area: a
// page taller than the space the sheet gives (page 128) scrolls.
//
// Choosing a tab shows its page in the model (ShowConfigPage); OK, Escape
// and the window's close button send Closing to the sheet's window, and the
// window goes only when the model has closed the sheet.
#pragma once

#include <QDialog>
#include <QPointer>
#include <map>

#include "app/qt/dialog_view.h"
#include "platform/ui.h"

class QPushButton;
class QScrollArea;
class QTabWidget;

namespace trelvix::view {

class SheetView : public QDialog {
    Q_OBJECT

  public:
    explicit SheetView(QWidget* owner);

    // Whether the dialog is one of the sheet's pages.
    static bool IsPage(platform::DialogId dialog);

    QTabWidget* tabs() const { return tabs_; }
    QPushButton* okButton() const { return ok_; }
    // The page's view, or nullptr when it has no tab.
    DialogView* page(platform::DialogId page) const;
    // The page shown in the front tab (kNoDialog: none).
    platform::DialogId frontPage() const;
    // Chooses the page's tab as the user does (the model is told).
    bool choosePage(platform::DialogId page);

    // Builds the tab of an open page (again, when the model's controls are
    // no longer those it was built for) and returns its view.
    DialogView* addPage(platform::DialogId page);
    // The model closed the page: its tab goes.
    void removePage(platform::DialogId page);
    // Brings the tab of the page the model shows (CurrentConfigPage) to the
    // front without telling the model again.
    void followModel();
    // Sized so that every tab label shows whole when the screen is wide
    // enough for them, else maximised; then placed over the owner. Before
    // the window shows.
    void fitScreen();
    // The model closed the sheet: the window goes.
    void end();

  public slots:
    void accept() override;
    void reject() override;

  private:
    void fitPages();
    int tabIndex(platform::DialogId page) const;

    QTabWidget* tabs_ = nullptr;
    QPushButton* ok_ = nullptr;
    std::map<platform::DialogId, QPointer<DialogView>> pages_;
    bool ending_ = false;
};

}  // namespace trelvix::view
