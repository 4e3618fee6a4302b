#include "app/qt/dialog_view.h"

#include <QAbstractItemView>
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
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <map>

#include "app/qt/main_window.h"
#include "app/qt/view.h"
#include "resources/comm_dialog.h"
#include "resources/config_pages.h"
#include "resources/diagnose_dialog.h"
#include "resources/shell.h"

namespace trelvix::view {

namespace {

using platform::ControlSpec;

std::vector<const DialogTemplate*>& Templates() {
    static std::vector<const DialogTemplate*> templates = [] {
        std::vector<const DialogTemplate*> known{&kCommDialogTemplate, &kAboutDialogTemplate,
                                                 &kHelpDialogTemplate, &kSwitchToSirfTemplate,
                                                 &kDiagnoseDialogTemplate};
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

// A list box keeps its place; its opened list is as wide as its longest item
// ("COM1: Serial port (/dev/ttyUSB0)" whole).
void SetItems(QComboBox* combo, const std::vector<std::u16string>& items) {
    combo->clear();
    int longest = 0;
    for (const std::u16string& item : items) {
        combo->addItem(FromModelText(item));
        longest = std::max(
            longest, combo->fontMetrics().horizontalAdvance(combo->itemText(combo->count() - 1)));
    }
    QAbstractItemView* list = combo->view();
    const int margins = 2 * list->frameWidth() +
                        2 * combo->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) +
                        list->verticalScrollBar()->sizeHint().width() + 16;
    list->setMinimumWidth(std::max(combo->width(), longest + margins));
}

void SetItems(QListWidget* list, const std::vector<std::u16string>& items) {
    list->clear();
    for (const std::u16string& item : items) list->addItem(FromModelText(item));
}

}  // namespace

void PlaceOver(QWidget* window, QWidget* owner) {
    if (owner == nullptr) return;
    QWidget* top = owner->window();
    const QRect screen = top->screen()->availableGeometry();
    // The frame the window system adds is known only once the window shows:
    // the owner's own frame stands in for it.
    const QRect ownerFrame = top->frameGeometry();
    const QMargins decoration(top->geometry().left() - ownerFrame.left(),
                              top->geometry().top() - ownerFrame.top(),
                              ownerFrame.right() - top->geometry().right(),
                              ownerFrame.bottom() - top->geometry().bottom());
    const QSize size = window->size().grownBy(decoration);
    QPoint at = ownerFrame.center() - QPoint(size.width() / 2, size.height() / 2);
    at.setX(std::clamp(at.x(), screen.left(),
                       std::max(screen.left(), screen.right() + 1 - size.width())));
    at.setY(std::clamp(at.y(), screen.top(),
                       std::max(screen.top(), screen.bottom() + 1 - size.height())));
    window->move(at);
}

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
    textTimer_ = new QTimer(this);
    textTimer_->setSingleShot(true);
    textTimer_->setTimerType(Qt::PreciseTimer);
    connect(textTimer_, &QTimer::timeout, this, [this] { flushTexts(); });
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
    reflow(width, height);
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

// The part of a control that shows something: a static text's lines where
// its alignment puts them (the templates let a text's box reach under its
// neighbour), a check box's or radio button's box and text on its side, any
// other control whole.
QRect DialogView::occupied(size_t index) const {
    const ControlSpec& spec = controls_[index].spec;
    QWidget* w = controls_[index].widget;
    const QRect g = w->geometry();
    if (spec.kind == ControlKind::Label) {
        auto* label = static_cast<QLabel*>(w);
        if (label->text().isEmpty()) return {};
        const QFontMetrics metrics = label->fontMetrics();
        const QStringList lines = label->text().split(u'\n');
        int width = 0;
        for (const QString& line : lines) width = std::max(width, metrics.horizontalAdvance(line));
        const int height = metrics.height() * static_cast<int>(lines.size());
        int x = g.x();
        if ((label->alignment() & Qt::AlignHCenter) != 0) x = g.x() + (g.width() - width) / 2;
        if ((label->alignment() & Qt::AlignRight) != 0) x = g.right() + 1 - width;
        return {x, g.y(), width, height};
    }
    if (spec.kind == ControlKind::CheckBox || spec.kind == ControlKind::RadioButton) {
        const int width = std::min(w->sizeHint().width(), g.width());
        const int x = (spec.style & kStyleTextLeft) != 0 ? g.right() + 1 - width : g.x();
        return {x, g.y(), width, g.height()};
    }
    return g;
}

// The templates were drawn for a small screen's font: edit fields stacked
// with their borders overlapping, texts that only just fit. In this font a
// field needs its whole height, a text its whole width. Each control keeps
// its place relative to the others, but every column (controls with the
// same left edge in dialog units) moves right as far as a wider text on its
// row needs, and every row (controls whose tops are within 3 units) moves
// down as far as a taller control above needs; the dialog grows to match.
void DialogView::reflow(int width, int height) {
    constexpr int kSameRow = 3;  // dialog units
    constexpr int kGapX = 4, kGapY = 1;
    const size_t n = controls_.size();
    // Heights and widths this font needs.
    for (size_t i = 0; i < n; ++i) {
        const ControlSpec& spec = controls_[i].spec;
        QWidget* w = controls_[i].widget;
        QRect g = w->geometry();
        switch (spec.kind) {
            case ControlKind::Edit:
                if ((spec.style & kStyleMultiLine) == 0)
                    g.setHeight(std::max(g.height(), w->minimumSizeHint().height()));
                break;
            case ControlKind::CheckBox:
            case ControlKind::RadioButton:
                g.setHeight(std::max(g.height(), w->fontMetrics().height() + 2));
                break;
            case ControlKind::Button: {
                const QFontMetrics metrics = w->fontMetrics();
                const QString text = LabelText(static_cast<QPushButton*>(w)->text());
                g.setWidth(std::max(g.width(), metrics.horizontalAdvance(text) + 12));
                g.setHeight(std::max(g.height(), metrics.height() + 6));
                break;
            }
            case ControlKind::Label: {
                const QRect text = occupied(i);
                if (text.width() > g.width()) {
                    if ((spec.style & kStyleRightAligned) != 0)
                        g.setLeft(g.right() + 1 - text.width());
                    else
                        g.setWidth(text.width());
                }
                g.setHeight(std::max(g.height(), text.height()));
                break;
            }
            default:
                break;
        }
        w->setGeometry(g);
    }

    auto laidOut = [&](size_t i) {
        return controls_[i].spec.kind != ControlKind::Group && !occupied(i).isEmpty();
    };
    auto rowOf = [&](size_t i) { return controls_[i].spec.y; };
    auto sameRow = [&](size_t a, size_t b) { return std::abs(rowOf(a) - rowOf(b)) <= kSameRow; };
    // Columns: a shift for every left edge, never less than the one before.
    std::map<int, int> shiftX;
    for (size_t i = 0; i < n; ++i)
        if (laidOut(i)) shiftX[controls_[i].spec.x] = 0;
    int carried = 0;
    for (auto& [x, shift] : shiftX) {
        shift = carried;
        for (size_t b = 0; b < n; ++b) {
            if (!laidOut(b) || controls_[b].spec.x != x) continue;
            const QRect ob = occupied(b);
            for (size_t a = 0; a < n; ++a) {
                if (!laidOut(a) || controls_[a].spec.x >= x || !sameRow(a, b)) continue;
                const QRect oa = occupied(a).translated(shiftX[controls_[a].spec.x], 0);
                if (oa.top() > ob.bottom() || ob.top() > oa.bottom()) continue;
                shift = std::max(shift, oa.right() + 1 + kGapX - ob.left());
            }
        }
        carried = shift;
    }
    for (size_t i = 0; i < n; ++i)
        if (laidOut(i))
            controls_[i].widget->move(controls_[i].widget->pos() +
                                      QPoint(shiftX[controls_[i].spec.x], 0));

    // Rows: a shift for every row, never less than the one above.
    std::map<int, int> rowKey;  // top in dialog units -> its row's first top
    {
        std::vector<int> tops;
        for (size_t i = 0; i < n; ++i)
            if (laidOut(i)) tops.push_back(controls_[i].spec.y);
        std::sort(tops.begin(), tops.end());
        int first = 0;
        for (size_t k = 0; k < tops.size(); ++k) {
            if (k == 0 || tops[k] - first > kSameRow) first = tops[k];
            rowKey[tops[k]] = first;
        }
    }
    std::map<int, int> shiftY;
    for (const auto& [top, key] : rowKey) shiftY[key] = 0;
    carried = 0;
    for (auto& [key, shift] : shiftY) {
        shift = carried;
        for (size_t b = 0; b < n; ++b) {
            if (!laidOut(b) || rowKey[rowOf(b)] != key) continue;
            const QRect ob = occupied(b);
            for (size_t a = 0; a < n; ++a) {
                if (!laidOut(a) || rowKey[rowOf(a)] >= key) continue;
                const QRect oa = occupied(a).translated(0, shiftY[rowKey[rowOf(a)]]);
                if (oa.left() > ob.right() || ob.left() > oa.right()) continue;
                shift = std::max(shift, oa.bottom() + 1 + kGapY - ob.top());
            }
        }
        carried = shift;
    }
    int right = unitsToX(width), bottom = unitsToY(height);
    for (size_t i = 0; i < n; ++i) {
        if (!laidOut(i)) continue;
        QWidget* w = controls_[i].widget;
        w->move(w->pos() + QPoint(0, shiftY[rowKey[rowOf(i)]]));
        right = std::max(right, w->geometry().right() + 1 + unitsToX(2));
        bottom = std::max(bottom, w->geometry().bottom() + 1 + unitsToY(2));
    }
    // A frame takes the shift of its top-left corner and grows round what it
    // held in the template.
    for (size_t g = 0; g < n; ++g) {
        const ControlSpec& frame = controls_[g].spec;
        if (frame.kind != ControlKind::Group) continue;
        auto shiftAt = [](const std::map<int, int>& shifts, int at) {
            int shift = 0;
            for (const auto& [where, s] : shifts)
                if (where <= at) shift = s;
            return shift;
        };
        QRect box = controls_[g].widget->geometry();
        box.translate(shiftAt(shiftX, frame.x), shiftAt(shiftY, frame.y));
        for (size_t i = 0; i < n; ++i) {
            const ControlSpec& c = controls_[i].spec;
            if (i == g || !laidOut(i) || c.x < frame.x || c.y < frame.y ||
                c.x + c.w > frame.x + frame.w || c.y + c.h > frame.y + frame.h)
                continue;
            const QRect held = controls_[i].widget->geometry();
            box.setRight(std::max(box.right(), held.right() + unitsToX(4)));
            box.setBottom(std::max(box.bottom(), held.bottom() + unitsToY(3)));
        }
        controls_[g].widget->setGeometry(box);
        right = std::max(right, box.right() + 1 + unitsToX(2));
        bottom = std::max(bottom, box.bottom() + 1 + unitsToY(2));
    }
    content_->setFixedSize(right, bottom);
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
            // A static text's box may reach over its neighbour: clicks go
            // through it to the control under it.
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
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
    for (size_t i = 0; i < controls_.size(); ++i) {
        if (controls_[i].spec.id != control) continue;
        const ControlSpec& spec = controls_[i].spec;
        const bool showsOnly =
            spec.kind == ControlKind::Label ||
            (spec.kind == ControlKind::Edit && (spec.style & kStyleReadOnly) != 0);
        if (!showsOnly || changes != platform::kChangedText) {
            load(i, changes);
            continue;
        }
        // A text that only shows waits for the next frame.
        if (std::find(pendingTexts_.begin(), pendingTexts_.end(), i) == pendingTexts_.end())
            pendingTexts_.push_back(i);
        if (textTimer_->isActive()) continue;
        const qint64 since =
            sinceTexts_.isValid() ? sinceTexts_.elapsed() : qint64{kFrameMilliseconds};
        textTimer_->start(
            since >= kFrameMilliseconds ? 0 : static_cast<int>(kFrameMilliseconds - since));
    }
}

void DialogView::flushTexts() {
    sinceTexts_.start();
    ++textFlushes_;
    std::vector<size_t> pending;
    pending.swap(pendingTexts_);
    for (size_t i : pending) load(i, platform::kChangedText);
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
