// The settings pages in the window against trelvix-sim, as a user works them:
// typing into the fields, picking list items, clicking boxes and radio
// buttons, pressing "Set" and "Get". Every page with a "Get" sends its new
// values and reads back what the receiver stored; a cold start from page 128
// is timed until the receiver's fix is back; TricklePower at a low duty cycle
// shows the receiver's measured on- and off-times on pages 151 and 53. What
// reached the receiver is judged by the simulator's command log, what it sent
// by the raw log. Leaves screenshots in build/<preset>/screenshots/.
#include <QAbstractItemView>
#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <sstream>

#include "sheet_e2e_support.h"

namespace {

using namespace sheete2e;

// Every box that shows while it lives is read and closed as a user who goes
// on would (OK, else Yes), and kept as "caption: text". A page that refuses a
// field, or a receiver that refuses a command, shows up here.
class BoxLog {
  public:
    BoxLog() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = viewtest::VisibleWindow<QMessageBox>();
            if (box == nullptr) return;
            QAbstractButton* button = box->button(QMessageBox::Ok);
            if (button == nullptr) button = box->button(QMessageBox::Yes);
            if (button == nullptr) return;
            boxes.push_back(box->windowTitle() + QStringLiteral(": ") + box->text());
            button->click();
        });
        timer_.start(1);
    }
    QStringList boxes;

  private:
    QTimer timer_;
};

// One control and a value: what the user puts in it, or what it shows. Edit
// fields and lists by their text, boxes and radio buttons "on" or "off"
// ("unknown" for a box left indeterminate).
struct Setting {
    int control;
    const char* value;
};

class PagesEndToEndTest : public SheetEndToEndTest {
  protected:
    // A receiver talking SiRF binary at 115200 baud (room on the line for
    // every epoch, also at fast epochs), the raw log open, the sheet showing
    // the page.
    void SheetOnPage(DialogId page, std::vector<std::string> simOptions = {}) {
        std::vector<std::string> options = {"--protocol", "sirf", "--baud", "115200"};
        options.insert(options.end(), simOptions.begin(), simOptions.end());
        ASSERT_NO_FATAL_FAILURE(StartSim(options));
        ASSERT_NO_FATAL_FAILURE(OpenAndWaitFor(115200, kProtocolSirf));
        ASSERT_NO_FATAL_FAILURE(OpenRawLogFile());
        ASSERT_NE(OpenSheet(), nullptr);
        ASSERT_NO_FATAL_FAILURE(ClickTab(page));
    }

    QWidget* ControlWidget(DialogId page, int control) const {
        view::DialogView* d = dialog(page);
        return d != nullptr ? d->controlWidget(control) : nullptr;
    }

    // What the widget shows, in the words of Setting.
    QString State(DialogId page, int control) const {
        QWidget* w = ControlWidget(page, control);
        if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text();
        if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
        if (auto* combo = qobject_cast<QComboBox*>(w))
            return combo->currentIndex() < 0 ? QString() : combo->currentText();
        if (auto* box = qobject_cast<QCheckBox*>(w)) {
            switch (box->checkState()) {
                case Qt::Checked:
                    return QStringLiteral("on");
                case Qt::Unchecked:
                    return QStringLiteral("off");
                default:
                    return QStringLiteral("unknown");
            }
        }
        if (auto* radio = qobject_cast<QRadioButton*>(w))
            return radio->isChecked() ? QStringLiteral("on") : QStringLiteral("off");
        return QStringLiteral("(no widget)");
    }

    // The states of these controls, one line each ("1364=-250").
    QString States(DialogId page, const std::vector<Setting>& settings) const {
        QStringList lines;
        for (const Setting& s : settings)
            lines.push_back(QString::number(s.control) + u'=' + State(page, s.control));
        return lines.join(u'\n');
    }

    bool Shows(DialogId page, const std::vector<Setting>& settings) const {
        for (const Setting& s : settings)
            if (State(page, s.control) != QString::fromUtf8(s.value)) return false;
        return true;
    }

    // Every one of the controls holds a value (a text, a chosen item, a box
    // on or off).
    bool Filled(DialogId page, const std::vector<Setting>& settings) const {
        for (const Setting& s : settings) {
            const QString state = State(page, s.control);
            if (state.isEmpty() || state == QStringLiteral("unknown")) return false;
        }
        return true;
    }

    // Scrolls the page so that the widget is in sight, where the user can
    // reach it.
    void BringIntoSight(QWidget* w) {
        if (auto* scroll = qobject_cast<QScrollArea*>(view->sheetView()->tabs()->currentWidget()))
            scroll->ensureWidgetVisible(w);
    }

    // A click on the box or circle of a check box or radio button (the text
    // beside it may not reach the middle of the widget).
    void ClickIndicator(QAbstractButton* button) {
        BringIntoSight(button);
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QStyle::SubElement element = qobject_cast<QRadioButton*>(button) != nullptr
                                               ? QStyle::SE_RadioButtonIndicator
                                               : QStyle::SE_CheckBoxIndicator;
        const QRect box = button->style()->subElementRect(element, &option, button);
        QTest::mouseClick(button, Qt::LeftButton, {}, box.center());
    }

    // Clicks a three-state box until it shows the state ("on", "off",
    // "unknown"): each click moves it on by one.
    void ClickUntil(DialogId page, int control, const QString& state) {
        auto* box = Widget<QCheckBox>(page, control);
        ASSERT_NE(box, nullptr) << control;
        for (int clicks = 0; clicks < 3 && State(page, control) != state; ++clicks)
            ClickIndicator(box);
        ASSERT_EQ(State(page, control), state) << control;
    }

    // Opens the list with the keyboard, moves to the item with the arrow keys
    // and takes it with Enter.
    void Pick(DialogId page, int control, const QString& item) {
        auto* combo = Widget<QComboBox>(page, control);
        ASSERT_NE(combo, nullptr) << control;
        const int index = combo->findText(item);
        ASSERT_GE(index, 0) << control << " has no item " << item.toStdString();
        BringIntoSight(combo);
        QTest::keyClick(combo, Qt::Key_F4);
        QAbstractItemView* list = combo->view();
        ASSERT_TRUE(Spin([&] { return list->isVisible(); })) << control;
        for (int keys = 0; keys <= combo->count() && list->currentIndex().row() != index; ++keys)
            QTest::keyClick(list, list->currentIndex().row() < index ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_EQ(list->currentIndex().row(), index) << control;
        QTest::keyClick(list, Qt::Key_Return);
        ASSERT_TRUE(Spin([&] { return !list->isVisible(); })) << control;
        ASSERT_EQ(GetControlSelection(page, control), index) << control;
    }

    // Does to the control what the user does to give it the value.
    void Enter(DialogId page, const Setting& s) {
        QWidget* w = ControlWidget(page, s.control);
        const QString value = QString::fromUtf8(s.value);
        if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            BringIntoSight(edit);
            Type(edit, value);
        } else if (qobject_cast<QComboBox*>(w) != nullptr) {
            ASSERT_NO_FATAL_FAILURE(Pick(page, s.control, value));
        } else if (qobject_cast<QCheckBox*>(w) != nullptr) {
            ASSERT_NO_FATAL_FAILURE(ClickUntil(page, s.control, value));
        } else if (auto* radio = qobject_cast<QRadioButton*>(w)) {
            ASSERT_EQ(value, QStringLiteral("on")) << s.control << ": a radio button is chosen";
            ClickIndicator(radio);
        } else {
            FAIL() << "no field, list, box or radio button " << s.control;
        }
        ASSERT_EQ(State(page, s.control), value) << s.control;
    }

    // Changes what the control shows away from the value, as the user can:
    // an empty field, another item, an indeterminate box, another radio
    // button chosen (or this one, when it should be off).
    void Disturb(DialogId page, const Setting& s) {
        QWidget* w = ControlWidget(page, s.control);
        if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            BringIntoSight(edit);
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_Backspace);
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            const int other = combo->findText(QString::fromUtf8(s.value)) == 0 ? 1 : 0;
            ASSERT_NO_FATAL_FAILURE(Pick(page, s.control, combo->itemText(other)));
        } else if (qobject_cast<QCheckBox*>(w) != nullptr) {
            ASSERT_NO_FATAL_FAILURE(ClickUntil(page, s.control, QStringLiteral("unknown")));
        } else if (auto* radio = qobject_cast<QRadioButton*>(w)) {
            if (std::string_view(s.value) == "off") {
                ClickIndicator(radio);
            } else {
                for (const ControlSpec& c : DialogControls(page)) {
                    if (c.kind != ControlKind::RadioButton || c.id == s.control) continue;
                    ClickIndicator(Widget<QRadioButton>(page, c.id));
                    break;
                }
            }
        }
        ASSERT_NE(State(page, s.control), QString::fromUtf8(s.value)) << s.control;
    }

    // Waits for a line of the simulator's log that holds the parts in order.
    bool SimLogLine(const std::vector<std::string>& parts) {
        return Spin([&] {
            std::istringstream in(ReadFile(simLogPath));
            std::string line;
            while (std::getline(in, line)) {
                size_t at = 0;
                bool all = true;
                for (const std::string& part : parts) {
                    at = line.find(part, at);
                    if (at == std::string::npos) {
                        all = false;
                        break;
                    }
                    at += part.size();
                }
                if (all) return true;
            }
            return false;
        });
    }

    // Ends reception and the raw log, and gives the frames it holds.
    void TakeRawLog(std::vector<Frame>* frames) {
        StopPort();
        ASSERT_TRUE(CloseRawLog());
        *frames = SplitFrames(ReadFile(rawLogPath));
    }

    // The receiver's acknowledgement (message 11) of the message, or end().
    static std::vector<Frame>::const_iterator Acknowledgment(const std::vector<Frame>& frames,
                                                             DialogId message) {
        return std::find_if(frames.begin(), frames.end(), [message](const Frame& f) {
            return f.id() == 11 && f.payload.size() > 1 && f.payload[1] == message;
        });
    }

    void Screenshot(const std::string& name) {
        view->pumpModel();
        view->sheetView()->adjustSize();
        viewtest::SaveScreenshot(view->sheetView(), name);
    }
};

// --- every page with a Get: Set, then Get reads back what the receiver stored ----------

struct RoundTrip {
    DialogId page;
    int set;
    int get;
    std::vector<Setting> edits;          // what the user does, in order
    std::vector<std::string> logged;     // the simulator's log line of the Set, in parts
    std::vector<Setting> readBack = {};  // the widgets after Get (none: as edited)
};

TEST_F(PagesEndToEndTest, EveryPageWithAGetReadsBackWhatItSet) {
    const RoundTrip pages[] = {
        // A warm start at a position whose three coordinates are negative
        // (Tahiti). The time of week is left as message 41 keeps writing it
        // (the receiver's clock), so it is neither typed nor read back.
        {kInitDataSourcePage,
         kInitDataSourceSet,
         kInitDataSourceGet,
         {{kWarmStartInitRadio, "on"},
          {kEcefXEdit, "-5241000"},
          {kEcefYEdit, "-3087000"},
          {kEcefZEdit, "-1912000"},
          {kClockOffsetEdit, "75000"},
          {kWeekNumberEdit, "2100"},
          {kChannelsEdit, "10"},
          {kNavLibCheck, "on"},
          {kDebugCheck, "off"},
          {kClearUserRamCheck, "off"}},
         {"sirf 128 Initialize Data Source: ecef_x=-5241000 ecef_y=-3087000 ecef_z=-1912000 "
          "clock_offset=75000 time_of_week_cs=",
          " week=2100 channels=10 reset_bits=19 -> acknowledged, restarting"},
         {{kEcefXEdit, "-5241000"},
          {kEcefYEdit, "-3087000"},
          {kEcefZEdit, "-1912000"},
          {kClockOffsetEdit, "75000"},
          {kWeekNumberEdit, "2100"},
          {kChannelsEdit, "10"},
          {kWarmStartInitRadio, "on"},
          {kSnapStartRadio, "off"},
          {kNavLibCheck, "on"},
          {kDebugCheck, "off"},
          {kClearUserRamCheck, "off"}}},
        {kModeControlPage,
         kModeControlSet,
         kModeControlGet,
         {{kDegradedModeList, "Hold clock"},
          {kAltitudeEdit, "-250"},
          {kAltHoldModeList, "Always"},
          {kAltHoldSourceList, "User input"},
          {kDegradedTimeoutEdit, "60"},
          {kDeadReckoningTimeoutEdit, "90"},
          {kTrackSmoothingCheck, "off"}},
         {"sirf 136 Mode Control: degraded_mode=3 altitude=-250 alt_hold_mode=1 alt_hold_source=1 "
          "degraded_timeout=60 dr_timeout=90 track_smoothing=0 -> acknowledged"}},
        {kStaticNavigationPage,
         kStaticNavigationSet,
         kStaticNavigationGet,
         {{kStaticNavigationCheck, "on"}},
         {"sirf 143 Static Navigation: static_navigation=1 -> acknowledged"}},
        {kDopMaskPage,
         kDopMaskSet,
         kDopMaskGet,
         {{kDopSelectionList, "HDOP"}, {kGdopEdit, "10"}, {kPdopEdit, "12"}, {kHdopEdit, "14"}},
         {"sirf 137 DOP Mask: dop_mode=2 gdop=10 pdop=12 hdop=14 -> acknowledged"}},
        // Tenths, halves away from zero; read back with one decimal.
        {kElevationMaskPage,
         kElevationMaskSet,
         kElevationMaskGet,
         {{kTrackingElevationEdit, "-7.25"}, {kNavigationElevationEdit, "12.25"}},
         {"sirf 139 Elevation Mask: tracking_mask=-73 navigation_mask=123 -> acknowledged"},
         {{kTrackingElevationEdit, "-7.3"}, {kNavigationElevationEdit, "12.3"}}},
        {kPowerMaskPage,
         kPowerMaskSet,
         kPowerMaskGet,
         {{kTrackingPowerEdit, "20"}, {kNavigationPowerEdit, "45"}},
         {"sirf 140 Power Mask: tracking_mask=20 navigation_mask=45 -> acknowledged"}},
        {kDgpsSourcePage,
         kDgpsSourceSet,
         kDgpsSourceGet,
         {{kDgpsSourceList, "Internal Beacon"},
          {kBeaconFrequencyEdit, "300000"},
          {kBeaconBitRateEdit, "100"}},
         {"sirf 133 DGPS Source: source=3 frequency=300000 bit_rate=100 -> acknowledged"}},
        {kDgpsModePage,
         kDgpsModeSet,
         kDgpsModeGet,
         {{kDgpsSelectionList, "Exclusive"}, {kDgpsTimeoutEdit, "200"}},
         {"sirf 138 DGPS Mode: dgps_mode=1 dgps_timeout=200 -> acknowledged"}},
        {kSbasPage,
         kSbasSet,
         kSbasGet,
         {{kSbasPrnList, "129 MSAS"},
          {kSbasModeList, "Integrity"},
          {kSbasTimeoutList, "User input"}},
         {"sirf 170 SBAS: prn=129 mode=1 flags=9 -> acknowledged"}},
        // A duty cycle of 0 runs the receiver continuously, so it keeps
        // answering (TricklePower itself is the test below).
        {kTricklePowerPage,
         kTricklePowerSet,
         kTricklePowerGet,
         {{kPushToFixCheck, "on"}, {kDutyCycleEdit, "0"}, {kOnTimeEdit, "700"}},
         {"sirf 151 Trickle Power: push_to_fix=1 duty_cycle=0 on_time=700 -> acknowledged"},
         {{kPushToFixCheck, "on"}, {kDutyCycleEdit, "0.0"}, {kOnTimeEdit, "700"}}},
        // Page 167's Get asks for message 19, which carries the maximum off
        // time and search time only: the push-to-fix period and adaptive
        // TricklePower cannot be read back (the simulator's log shows that
        // they reached the receiver).
        {kLowPowerPage,
         kLowPowerSet,
         kLowPowerGet,
         {{kMaxOffTimeEdit, "60000"},
          {kMaxSearchTimeEdit, "90000"},
          {kPushToFixPeriodEdit, "1200"},
          {kAdaptiveTricklePowerCheck, "on"}},
         {"sirf 167 Low Power: max_off_time=60000 max_search_time=90000 push_to_fix_period=1200 "
          "adaptive=1 -> acknowledged"},
         {{kMaxOffTimeEdit, "60000"}, {kMaxSearchTimeEdit, "90000"}}},
        // The duty cycle goes in steps of 5 %: 37 % is sent as 7 and comes
        // back as 35 %.
        {kAdvancedPowerPage,
         kAdvancedPowerSet,
         kAdvancedPowerGet,
         {{kApmEnabledCheck, "on"},
          {kApmFixesEdit, "3"},
          {kApmTimeBetweenFixesEdit, "45"},
          {kApmDutyCycleEdit, "37"},
          {kApmTimingPriorityList, "Time Between Fixes"},
          {kApmResponseTimeEdit, "200"},
          {kApmHorizontalErrorList, "10"},
          {kApmVerticalErrorList, "No Max"},
          {kApmAccuracyPriorityList, "Max Horizontal Error"}},
         {"sirf 53 Advanced Power Management: apm=1 fixes=3 time_between_fixes=45 h_error=2 "
          "v_error=7 response_time=200 time_accuracy_priority=2 duty_cycle=7 "
          "time_duty_priority=1 -> acknowledged"},
         {{kApmEnabledCheck, "on"},
          {kApmFixesEdit, "3"},
          {kApmTimeBetweenFixesEdit, "45"},
          {kApmDutyCycleEdit, "35"},
          {kApmTimingPriorityList, "Time Between Fixes"},
          {kApmResponseTimeEdit, "200"},
          {kApmHorizontalErrorList, "10"},
          {kApmVerticalErrorList, "No Max"},
          {kApmAccuracyPriorityList, "Max Horizontal Error"}}},
    };

    ASSERT_NO_FATAL_FAILURE(SheetOnPage(kSoftwareVersionPage));
    BoxLog boxes;
    for (const RoundTrip& p : pages) {
        SCOPED_TRACE(p.page);
        const std::vector<Setting>& readBack = p.readBack.empty() ? p.edits : p.readBack;
        ASSERT_NO_FATAL_FAILURE(ClickTab(p.page));
        // The page's automatic poll has filled it with the receiver's
        // settings before the user changes them.
        ASSERT_TRUE(Spin([&] { return Filled(p.page, readBack); }))
            << States(p.page, readBack).toStdString();
        const QString before = States(p.page, readBack);

        for (const Setting& s : p.edits) ASSERT_NO_FATAL_FAILURE(Enter(p.page, s));
        Click(p.page, p.set);
        EXPECT_TRUE(SimLogLine(p.logged)) << ReadFile(simLogPath);

        // What the widgets show now is not what Get brings back...
        for (const Setting& s : readBack) ASSERT_NO_FATAL_FAILURE(Disturb(p.page, s));
        Click(p.page, p.get);
        // ...until the receiver's answer fills them.
        EXPECT_TRUE(Spin([&] { return Shows(p.page, readBack); }))
            << States(p.page, readBack).toStdString();
        EXPECT_NE(States(p.page, readBack), before) << "the receiver kept its settings";
        EXPECT_TRUE(boxes.boxes.isEmpty()) << boxes.boxes.join(u'\n').toStdString();
        boxes.boxes.clear();
        Screenshot("round-trip-" + std::to_string(p.page));
    }
}

// --- page 128: a cold start, timed until the receiver's fix is back ------------------------

// Message 41's navigation mode (bits 0 to 2 of the navigation type): 0 is no
// fix.
bool ReportsFix(const Frame& frame) {
    return frame.payload.size() > 4 && (frame.payload[4] & 7) != 0;
}

TEST_F(PagesEndToEndTest, AColdStartLosesTheFixAndPage128ShowsTheTimeToTheNextOne) {
    // The receiver finds its fix 30 epochs after a cold start.
    constexpr double kEpochSeconds = 0.2;
    constexpr int kColdStartEpochs = 30;
    ASSERT_NO_FATAL_FAILURE(SheetOnPage(kInitDataSourcePage, {"--epoch", "200"}));
    ASSERT_TRUE(Spin([&] { return Filled(kInitDataSourcePage, {{kEcefXEdit, ""}}); }));
    // The raw log holds a fix from before the reset.
    ASSERT_TRUE(Spin([&] {
        const std::vector<Frame> frames = SplitFrames(ReadFile(rawLogPath));
        return std::any_of(frames.begin(), frames.end(),
                           [](const Frame& f) { return f.id() == 41 && ReportsFix(f); });
    }));

    ASSERT_NO_FATAL_FAILURE(Enter(kInitDataSourcePage, {kColdStartRadio, "on"}));
    for (int box : {kNavLibCheck, kDebugCheck, kClearUserRamCheck})
        ASSERT_NO_FATAL_FAILURE(Enter(kInitDataSourcePage, {box, "off"}));
    Click(kInitDataSourcePage, kInitDataSourceSet);
    EXPECT_EQ(ToUtf8(ControlText(kInitDataSourcePage, kFirstFixText)),
              "Time to first fix: waiting (Cold Start)");
    ASSERT_TRUE(SimLogHas("reset_bits=4 -> acknowledged, restarting")) << ReadFile(simLogPath);

    // The time shows at the bottom of the page once the fix is back.
    auto* field = Widget<QLineEdit>(kInitDataSourcePage, kFirstFixText);
    ASSERT_NE(field, nullptr);
    const QRegularExpression shown(
        QStringLiteral("^Time to first fix: (\\d+\\.\\d) s \\(Cold Start\\)$"));
    ASSERT_TRUE(Spin([&] { return shown.match(field->text()).hasMatch(); }))
        << field->text().toStdString();
    const double seconds = shown.match(field->text()).captured(1).toDouble();
    // The reset reaches the receiver between two epochs, and the fix comes in
    // its 30th epoch after that: more than 29 epochs after the last byte was
    // written (less half a tenth, the display's rounding). The receiver's
    // answers take a moment to arrive; ten epochs more are the limit.
    EXPECT_GE(seconds, (kColdStartEpochs - 1) * kEpochSeconds - 0.05) << seconds;
    EXPECT_LE(seconds, (kColdStartEpochs + 10) * kEpochSeconds) << seconds;
    EXPECT_TRUE(Spin([&] {
        return main()->statusView()->paintedLine(kSirfFixLine).contains(u"Kalman Filter");
    })) << main()->statusView()->paintedLine(kSirfFixLine).toStdString();
    Screenshot("cold-start-128");

    // In what the receiver sent: after its acknowledgement of the reset,
    // messages 41 without a fix, then the fix, at least 30 seconds of the
    // receiver's clock after the last fix before the reset.
    std::vector<Frame> frames;
    ASSERT_NO_FATAL_FAILURE(TakeRawLog(&frames));
    const auto ack = Acknowledgment(frames, kInitDataSourcePage);
    ASSERT_NE(ack, frames.end());
    const auto lastFix = std::find_if(std::make_reverse_iterator(ack), frames.crend(),
                                      [](const Frame& f) { return f.id() == 41; });
    ASSERT_NE(lastFix, frames.crend());
    ASSERT_TRUE(ReportsFix(*lastFix));
    int withoutFix = 0;
    auto nextFix = ack;
    for (; nextFix != frames.end(); ++nextFix) {
        if (nextFix->id() != 41) continue;
        if (ReportsFix(*nextFix)) break;
        ++withoutFix;
    }
    ASSERT_NE(nextFix, frames.end());
    EXPECT_GE(withoutFix, 1);
    constexpr uint32_t kWeekMs = 604800000;
    EXPECT_GE((TimeOfWeek(*nextFix) + kWeekMs - TimeOfWeek(*lastFix)) % kWeekMs,
              kColdStartEpochs * 1000u);
}

// --- TricklePower: the receiver sleeps and wakes, pages 151 and 53 show for how long --------

TEST_F(PagesEndToEndTest, ALowTricklePowerDutyCycleShowsTheOnAndOffTimesOnPages151And53) {
    // 200 ms on every 10 s (a duty cycle of 2 %): a cycle that long makes
    // the page warn the user first.
    constexpr int kOnTimeMs = 200;
    constexpr int kOffTimeMs = 10000 - kOnTimeMs;
    // Each time runs between the arrivals of two messages 18; their delays
    // on the way may differ by this much.
    constexpr int kDelayAllowanceMs = 500;
    ASSERT_NO_FATAL_FAILURE(SheetOnPage(kTricklePowerPage));
    ASSERT_TRUE(Spin([&] { return Filled(kTricklePowerPage, {{kOnTimeEdit, ""}}); }));
    ASSERT_NO_FATAL_FAILURE(Enter(kTricklePowerPage, {kPushToFixCheck, "off"}));
    ASSERT_NO_FATAL_FAILURE(Enter(kTricklePowerPage, {kDutyCycleEdit, "2"}));
    ASSERT_NO_FATAL_FAILURE(Enter(kTricklePowerPage, {kOnTimeEdit, "200"}));
    {
        BoxAnswerer ok(QStringLiteral("Warning"), QMessageBox::Ok);
        Click(kTricklePowerPage, kTricklePowerSet);
        ASSERT_TRUE(
            SimLogHas("sirf 151 Trickle Power: push_to_fix=0 duty_cycle=20 on_time=200 "
                      "-> acknowledged, TricklePower cycling"))
            << ReadFile(simLogPath);
        EXPECT_EQ(ok.texts, QStringList{QStringLiteral(
                                "GPS will be on for only 200 milliseconds every 10 seconds. It "
                                "may be VERY difficult to communicate with it. Try anyway?")});
    }

    // The measured times and the time of day (which comes with the one
    // navigation of each wake), on whichever of the two pages shows.
    auto checkTimes = [&](DialogId page) {
        const std::vector<Setting> displays = {
            {kMeasuredOnTimeControl, ""}, {kMeasuredOffTimeControl, ""}, {kUtcLabelControl, ""}};
        ASSERT_TRUE(Spin([&] { return Filled(page, displays); }))
            << States(page, displays).toStdString();
        bool onOk = false, offOk = false;
        const int on = State(page, kMeasuredOnTimeControl).toInt(&onOk);
        const int off = State(page, kMeasuredOffTimeControl).toInt(&offOk);
        ASSERT_TRUE(onOk && offOk);
        EXPECT_NEAR(on, kOnTimeMs, kDelayAllowanceMs);
        EXPECT_NEAR(off, kOffTimeMs, kDelayAllowanceMs);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"))
                        .match(State(page, kUtcLabelControl))
                        .hasMatch())
            << State(page, kUtcLabelControl).toStdString();
    };
    ASSERT_NO_FATAL_FAILURE(checkTimes(kTricklePowerPage));
    Screenshot("trickle-power-151");

    // Page 53 shows the same displays; its own fields come from message 19.
    ASSERT_NO_FATAL_FAILURE(ClickTab(kAdvancedPowerPage));
    ASSERT_NO_FATAL_FAILURE(checkTimes(kAdvancedPowerPage));
    Screenshot("trickle-power-53");

    // Messages 18 flow: awake (1), asleep (0), awake, ... and the receiver
    // sends no navigation while it sleeps.
    std::vector<Frame> frames;
    ASSERT_NO_FATAL_FAILURE(TakeRawLog(&frames));
    const auto ack = Acknowledgment(frames, kTricklePowerPage);
    ASSERT_NE(ack, frames.end());
    std::vector<int> flags;
    int navigationAsleep = 0;
    for (auto f = ack; f != frames.end(); ++f) {
        if (f->id() == 18 && f->payload.size() > 1) flags.push_back(f->payload[1]);
        if (f->id() == 41 && !flags.empty() && flags.back() == 0) ++navigationAsleep;
    }
    // Woken at Set, asleep, awake (page 151's off-time), asleep (page 53's
    // on-time), awake (its off-time).
    ASSERT_GE(flags.size(), 5u);
    for (size_t i = 0; i < flags.size(); ++i) EXPECT_EQ(flags[i], i % 2 == 0 ? 1 : 0) << i;
    EXPECT_EQ(navigationAsleep, 0);
}

}  // namespace
