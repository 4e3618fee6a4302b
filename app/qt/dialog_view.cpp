#include "app/qt/dialog_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/qt/view.h"
#include "resources/comm_dialog.h"
#include "resources/config_pages.h"
#include "resources/shell.h"

namespace trelvix::view {

namespace {

using platform::ControlSpec;

std::vector<const DialogTemplate*>& Templates() {
    static std::vector<const DialogTemplate*> templates = [] {
        std::vector<const DialogTemplate*> known{&kCommDialogTemplate, &kAboutDialogTemplate,
                                                 &kHelpDialogTemplate, &kSwitchToSirfTemplate};
        known.insert(known.end(), std::begin(kConfigSheetPages), std::end(kConfigSheetPages));
        return known;
    }();
    return templates;
}

QString ModelText(platform::DialogId dialog, int control) {
    return FromModelText(platform::ControlText(dialog, control));
}

// A static text shows "&&" as "&" and takes "&x" as a mnemonic, as buttons
// do; a QLabel without a buddy would show the ampersands.
QString LabelText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

Qt::CheckState ToCheckState(int state) {
    switch (state) {
        case platform::kChecked:
            return Qt::Checked;
        case platform::kIndeterminate:
            return Qt::PartiallyChecked;
        default:
            return Qt::Unchecked;
    }
}

int FromCheckState(Qt::CheckState state) {
    switch (state) {
        case Qt::Checked:
            return platform::kChecked;
        case Qt::PartiallyChecked:
            return platform::kIndeterminate;
        default:
            return platform::kUnchecked;
    }
}

// Multi-line edits hold "\r\n" line breaks in the model.
std::u16string ToModelText(const QString& text, bool multiLine) {
    QString s = text;
    if (multiLine) s.replace(u'\n', QStringLiteral("\r\n"));
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()),
                          static_cast<size_t>(s.size()));
}

void SetItems(QComboBox* combo, const std::vector<std::u16string>& items) {
    combo->clear();
    for (const std::u16string& item : items) combo->addItem(FromModelText(item));
}

void SetItems(QListWidget* list, const std::vector<std::u16string>& items) {
    list->clear();
    for (const std::u16string& item : items) list->addItem(FromModelText(item));
}

}  // namespace

void DialogView::AddTemplate(const DialogTemplate& dialog) {
    Templates().push_back(&dialog);
}

DialogView::DialogView(platform::DialogId dialog, QWidget* owner)
    : QDialog(owner), dialog_(dialog), closeTarget_(dialog) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(FromModelText(platform::DialogCaption(dialog)));
    setObjectName(QStringLiteral("dialog%1").arg(dialog));
    build();
}

DialogView::DialogView(platform::DialogId dialog, platform::DialogId sheet, QWidget* parent)
    : QDialog(parent, Qt::Widget), dialog_(dialog), closeTarget_(sheet) {
    setObjectName(QStringLiteral("page%1").arg(dialog));
    build();
}

// The average character width as dialog units measure it: the advance of
// the 52 letters over 52, rounded up.
int DialogView::averageCharWidth() const {
    static const QString kLetters =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    return (fontMetrics().horizontalAdvance(kLetters) + 51) / 52;
}

int DialogView::unitsToX(int units) const {
    return (units * averageCharWidth() + 2) / 4;
}

int DialogView::unitsToY(int units) const {
    return (units * fontMetrics().height() + 4) / 8;
}

void DialogView::build() {
    for (const ControlSpec& spec : platform::DialogControls(dialog_))
        controls_.push_back({spec, nullptr});
    int width = 0, height = 0;
    platform::DialogSize(dialog_, &width, &height);
    // A dialog opened without a template is as large as its controls.
    for (const Entry& e : controls_) {
        width = std::max(width, e.spec.x + e.spec.w + 4);
        if (e.spec.kind != ControlKind::ComboBox)
            height = std::max(height, e.spec.y + e.spec.h + 4);
    }

    auto* layout = new QVBoxLayout(this);
    content_ = new QWidget(this);
    content_->setFixedSize(unitsToX(width), unitsToY(height));
    layout->addWidget(content_);
    if (!isPage()) {
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
        ok_ = buttons->button(QDialogButtonBox::Ok);
        stop_ = buttons->addButton(tr("Stop"), QDialogButtonBox::ActionRole);
        stop_->setObjectName(QStringLiteral("stop"));
        stop_->setAutoDefault(false);
        stop_->hide();
        layout->addWidget(buttons);
        connect(ok_, &QPushButton::clicked, this, [this] { askToClose(); });
        connect(stop_, &QPushButton::clicked, this, [this] { askToStop(); });
    }

    bool hasDefault = false;
    for (size_t i = 0; i < controls_.size(); ++i) {
        controls_[i].widget = makeWidget(i);
        load(i, ~0u);
        fitText(i);
        connectWidget(i);
        hasDefault |= controls_[i].spec.kind == ControlKind::Button &&
                      (controls_[i].spec.style & kStyleDefaultButton) != 0;
    }
    // Group frames under what they frame.
    for (const Entry& e : controls_)
        if (e.spec.kind == ControlKind::Group) e.widget->lower();
    // Enter presses the dialog's default button, else OK.
    if (ok_ != nullptr) {
        ok_->setAutoDefault(false);
        ok_->setDefault(!hasDefault);
    }
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// A check box's or radio button's text wider than its place in this font
// (the templates were laid out for another) widens the control away from its
// box rather than being cut off.
void DialogView::fitText(size_t index) {
    const ControlSpec& spec = controls_[index].spec;
    if (spec.kind != ControlKind::CheckBox && spec.kind != ControlKind::RadioButton) return;
    QWidget* w = controls_[index].widget;
    const int needed = w->sizeHint().width();
    QRect place = w->geometry();
    if (needed <= place.width()) return;
    if ((spec.style & kStyleTextLeft) != 0)
        place.setLeft(std::max(0, place.right() + 1 - needed));
    else
        place.setWidth(needed);
    w->setGeometry(place);
}

QString DialogView::initialText(size_t index) const {
    const ControlSpec& spec = controls_[index].spec;
    if (spec.id > 0) return ModelText(dialog_, spec.id);
    for (const DialogTemplate* t : Templates()) {
        if (t->id != dialog_ || t->count != controls_.size()) continue;
        const ControlSpec& own = t->controls[index];
        if (own.id == spec.id && own.kind == spec.kind && own.text != nullptr)
            return FromModelText(own.text);
    }
    return ModelText(dialog_, spec.id);
}

QWidget* DialogView::makeWidget(size_t index) {
    const ControlSpec& spec = controls_[index].spec;
    QWidget* w = nullptr;
    switch (spec.kind) {
        case ControlKind::Label: {
            auto* label = new QLabel(content_);
            Qt::Alignment align = Qt::AlignLeft;
            if ((spec.style & kStyleCentered) != 0) align = Qt::AlignHCenter;
            if ((spec.style & kStyleRightAligned) != 0) align = Qt::AlignRight;
            label->setAlignment(align | Qt::AlignTop);
            w = label;
            break;
        }
        case ControlKind::Edit:
            if ((spec.style & kStyleMultiLine) != 0) {
                auto* edit = new QPlainTextEdit(content_);
                edit->setReadOnly((spec.style & kStyleReadOnly) != 0);
                edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
                edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                w = edit;
            } else {
                auto* edit = new QLineEdit(content_);
                edit->setReadOnly((spec.style & kStyleReadOnly) != 0);
                if ((spec.style & kStyleRightAligned) != 0) edit->setAlignment(Qt::AlignRight);
                w = edit;
            }
            break;
        case ControlKind::Button: {
            auto* button = new QPushButton(content_);
            button->setAutoDefault(false);
            button->setDefault((spec.style & kStyleDefaultButton) != 0);
            w = button;
            break;
        }
        case ControlKind::CheckBox: {
            auto* box = new QCheckBox(content_);
            box->setTristate((spec.style & kStyleThreeState) != 0);
            if ((spec.style & kStyleTextLeft) != 0) box->setLayoutDirection(Qt::RightToLeft);
            w = box;
            break;
        }
        case ControlKind::RadioButton: {
            // The model decides which one is on: no exclusive group of Qt's.
            auto* radio = new QRadioButton(content_);
            radio->setAutoExclusive(false);
            if ((spec.style & kStyleTextLeft) != 0) radio->setLayoutDirection(Qt::RightToLeft);
            w = radio;
            break;
        }
        case ControlKind::ComboBox: {
            auto* combo = new QComboBox(content_);
            combo->setEditable((spec.style & kStyleComboEdit) != 0);
            // The template's height is the opened list's; the closed box is
            // one line high.
            combo->setMaxVisibleItems(std::max(1, spec.h / 10));
            w = combo;
            break;
        }
        case ControlKind::ListBox:
            w = new QListWidget(content_);
            break;
        case ControlKind::Group:
            w = new QGroupBox(content_);
            break;
        case ControlKind::Icon: {
            auto* icon = new QLabel(content_);
            const int side = std::min(unitsToX(spec.w), unitsToY(spec.h));
            icon->setPixmap(
                QIcon(QStringLiteral(":/") + QLatin1String(kProgramIconFile)).pixmap(side, side));
            w = icon;
            break;
        }
    }
    w->setObjectName(QStringLiteral("control%1").arg(spec.id));
    int height = unitsToY(spec.h);
    if (spec.kind == ControlKind::ComboBox) height = w->sizeHint().height();
    w->setGeometry(unitsToX(spec.x), unitsToY(spec.y), unitsToX(spec.w), height);
    return w;
}

// Widget -> model. Model -> widget runs with the widget's signals blocked,
// so whatever arrives here is the user's.
void DialogView::connectWidget(size_t index) {
    const ControlSpec& spec = controls_[index].spec;
    QWidget* w = controls_[index].widget;
    const int id = spec.id;
    // A change the model refuses (a disabled control, a busy dialog) is
    // undone on the widget.
    auto refused = [this, index](bool accepted) {
        if (!accepted) load(index, ~0u);
    };
    switch (spec.kind) {
        case ControlKind::Edit:
            if (auto* edit = qobject_cast<QLineEdit*>(w)) {
                connect(edit, &QLineEdit::textEdited, this, [=, this](const QString& text) {
                    refused(platform::UserEditText(dialog_, id, ToModelText(text, false).c_str()));
                });
            } else if (auto* multi = qobject_cast<QPlainTextEdit*>(w)) {
                connect(multi, &QPlainTextEdit::textChanged, this, [=, this] {
                    refused(platform::UserEditText(
                        dialog_, id, ToModelText(multi->toPlainText(), true).c_str()));
                });
            }
            break;
        case ControlKind::Button:
            connect(static_cast<QPushButton*>(w), &QPushButton::clicked, this,
                    [=, this] { refused(platform::UserClick(dialog_, id)); });
            break;
        case ControlKind::CheckBox: {
            auto* box = static_cast<QCheckBox*>(w);
            connect(box, &QCheckBox::clicked, this, [=, this] {
                refused(platform::UserSetCheck(dialog_, id, FromCheckState(box->checkState())));
            });
            break;
        }
        case ControlKind::RadioButton:
            connect(static_cast<QRadioButton*>(w), &QRadioButton::clicked, this,
                    [=, this] { userRadioClick(index); });
            break;
        case ControlKind::ComboBox: {
            auto* combo = static_cast<QComboBox*>(w);
            connect(combo, &QComboBox::activated, this,
                    [=, this](int item) { refused(platform::UserSelect(dialog_, id, item)); });
            if (QLineEdit* edit = combo->lineEdit()) {
                connect(edit, &QLineEdit::textEdited, this, [=, this](const QString& text) {
                    refused(platform::UserEditText(dialog_, id, ToModelText(text, false).c_str()));
                });
            }
            break;
        }
        case ControlKind::ListBox:
            connect(static_cast<QListWidget*>(w), &QListWidget::currentRowChanged, this,
                    [=, this](int row) { refused(platform::UserSelect(dialog_, id, row)); });
            break;
        default:
            break;
    }
}

// A radio button the user clicks is on and the others of its group
// (kStyleGroupStart to the next start) are off, in the model as on the
// screen; the logic hears of the others first and of the clicked one last.
void DialogView::userRadioClick(size_t index) {
    size_t first = index, last = index;
    auto isRadio = [&](size_t i) { return controls_[i].spec.kind == ControlKind::RadioButton; };
    while (first > 0 && (controls_[first].spec.style & kStyleGroupStart) == 0 && isRadio(first - 1))
        --first;
    while (last + 1 < controls_.size() && isRadio(last + 1) &&
           (controls_[last + 1].spec.style & kStyleGroupStart) == 0)
        ++last;
    for (size_t i = first; i <= last; ++i) {
        const int other = controls_[i].spec.id;
        if (i != index && platform::GetControlCheck(dialog_, other) != platform::kUnchecked)
            platform::UserSetCheck(dialog_, other, platform::kUnchecked);
    }
    platform::UserSetCheck(dialog_, controls_[index].spec.id, platform::kChecked);
    // The widgets show what the model holds now (a refused change undone).
    for (size_t i = first; i <= last; ++i) load(i, platform::kChangedCheck);
}

// Model -> widget for the changes named.
void DialogView::load(size_t index, unsigned changes) {
    const ControlSpec& spec = controls_[index].spec;
    QWidget* w = controls_[index].widget;
    const QSignalBlocker block(w);
    const int id = spec.id;
    const bool text = (changes & platform::kChangedText) != 0;
    const bool items = (changes & platform::kChangedItems) != 0;
    const bool selection = (changes & platform::kChangedSelection) != 0 || items;
    switch (spec.kind) {
        case ControlKind::Label:
            if (text) static_cast<QLabel*>(w)->setText(LabelText(initialText(index)));
            break;
        case ControlKind::Edit:
            if (!text) break;
            if (auto* edit = qobject_cast<QLineEdit*>(w)) {
                const QString now = ModelText(dialog_, id);
                if (edit->text() != now) edit->setText(now);
            } else if (auto* multi = qobject_cast<QPlainTextEdit*>(w)) {
                const QString now = ModelText(dialog_, id);
                if (multi->toPlainText() != now) multi->setPlainText(now);
            }
            break;
        case ControlKind::Button:
            if (text) static_cast<QPushButton*>(w)->setText(initialText(index));
            break;
        case ControlKind::CheckBox: {
            auto* box = static_cast<QCheckBox*>(w);
            if (text) box->setText(initialText(index));
            if ((changes & platform::kChangedCheck) != 0)
                box->setCheckState(ToCheckState(platform::GetControlCheck(dialog_, id)));
            break;
        }
        case ControlKind::RadioButton: {
            auto* radio = static_cast<QRadioButton*>(w);
            if (text) radio->setText(initialText(index));
            if ((changes & platform::kChangedCheck) != 0)
                radio->setChecked(platform::GetControlCheck(dialog_, id) == platform::kChecked);
            break;
        }
        case ControlKind::ComboBox: {
            auto* combo = static_cast<QComboBox*>(w);
            if (items) SetItems(combo, platform::ControlItems(dialog_, id));
            if (selection) combo->setCurrentIndex(platform::GetControlSelection(dialog_, id));
            if ((text || selection) && combo->isEditable()) {
                const QString now = ModelText(dialog_, id);
                if (combo->currentText() != now) combo->setEditText(now);
            }
            break;
        }
        case ControlKind::ListBox: {
            auto* list = static_cast<QListWidget*>(w);
            if (items) SetItems(list, platform::ControlItems(dialog_, id));
            if (selection) list->setCurrentRow(platform::GetControlSelection(dialog_, id));
            break;
        }
        case ControlKind::Group:
            if (text) static_cast<QGroupBox*>(w)->setTitle(initialText(index));
            break;
        case ControlKind::Icon:
            break;
    }
    if ((changes & platform::kChangedEnabled) != 0) {
        // The first control of an ID carries the model's flag; the others
        // (texts nobody addresses) as the template made them.
        w->setEnabled(id > 0 ? platform::ControlEnabled(dialog_, id) : spec.enabled);
    }
}

QWidget* DialogView::controlWidget(int control) const {
    for (const Entry& e : controls_)
        if (e.spec.id == control) return e.widget;
    return nullptr;
}

QWidget* DialogView::controlWidgetAt(size_t index) const {
    return index < controls_.size() ? controls_[index].widget : nullptr;
}

bool DialogView::matches(const std::vector<platform::ControlSpec>& controls) const {
    if (controls.size() != controls_.size()) return false;
    for (size_t i = 0; i < controls.size(); ++i) {
        const ControlSpec& a = controls[i];
        const ControlSpec& b = controls_[i].spec;
        if (a.id != b.id || a.kind != b.kind || a.x != b.x || a.y != b.y || a.w != b.w ||
            a.h != b.h || a.style != b.style)
            return false;
    }
    return true;
}

void DialogView::applyChange(int control, unsigned changes) {
    for (size_t i = 0; i < controls_.size(); ++i)
        if (controls_[i].spec.id == control) load(i, changes);
}

void DialogView::applyBusy() {
    const bool busy = platform::DialogBusy(dialog_);
    content_->setEnabled(!busy);
    if (ok_ != nullptr) ok_->setEnabled(!busy);
    if (stop_ != nullptr) {
        const bool stoppable = platform::DialogStoppable(dialog_);
        stop_->setVisible(stoppable);
        if (stoppable) stop_->setFocus();
    }
    if (busy)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void DialogView::askToClose() {
    // A busy dialog that may be stopped takes Escape and the close button as
    // Stop; any other busy one refuses them.
    if (platform::DialogStoppable(closeTarget_))
        askToStop();
    else
        platform::SendCommand(closeTarget_, 0, platform::UiEvent::Closing);
}

void DialogView::askToStop() {
    platform::SendCommand(closeTarget_, 0, platform::UiEvent::Stop);
}

// Enter on a dialog without a default button of its own, and OK. On a page
// Enter does nothing: the sheet has no OK that does anything.
void DialogView::accept() {
    if (ending_)
        QDialog::accept();
    else if (!isPage())
        askToClose();
}

// Escape and the window's close button.
void DialogView::reject() {
    if (ending_)
        QDialog::reject();
    else
        askToClose();
}

void DialogView::end() {
    ending_ = true;
    done(QDialog::Accepted);
    deleteLater();
}

}  // namespace trelvix::view
