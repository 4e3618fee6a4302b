// The views beside the status screen: what each draws from the receiver
// state, that they repaint only when their data changed, that the window
// keeps which are shown and its size, and, end to end with the simulator's
// model (its sky and its walk known), that the sky plot's marks sit where
// the simulator put its satellites, the badge follows a cold start and the
// scatter's mean lies within the walk. Leaves screenshots of the views in
// build/<preset>/screenshots/.
#include <signal.h>
#include <sys/wait.h>

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <cmath>
#include <initializer_list>
#include <numbers>

#include "app/qt/views/glance_views.h"
#include "framing/receive_framer.h"
#include "glance/glance.h"
#include "platform/clock.h"
#include "receiver/geodesy.h"
#include "receiver/receiver_state.h"
#include "serial/port_connection.h"
#include "support/pty_test_support.h"
#include "tool_test_support.h"
#include "tools/sim/sim_receiver.h"
#include "view_test_support.h"

using namespace trelvix;
using viewtest::Spin;

namespace {

class GlanceViewTest : public viewtest::ViewTest {
  protected:
    view::GlanceViews* glance() const { return main()->glanceViews(); }

    // Publishes what the test put into the reader's copy, as the route does.
    static void Publish(StateChanges changes) {
        StampReceiverState(changes, platform::TickCount());
        PublishReceiverState(changes);
    }
    // The views take the state as at a frame; the paints that follow run.
    void Frame() {
        glance()->frame(platform::TickCount());
        QCoreApplication::processEvents();
    }
    static void SetChannel(int i, int prn, double az, double el, double cn0, bool used) {
        ChannelRecord& c = gReceiverState.channel[i];
        c.prn = prn;
        c.azimuthDegrees = az;
        c.elevationDegrees = el;
        c.cn0DbHz = cn0;
        c.usedInFix = used;
    }
};

TEST_F(GlanceViewTest, TheBadgeSaysTheFixAndItsFigures) {
    struct Case {
        FixKind kind;
        bool dgps;
        double lat, lon;
        const char* kindText;
        const char* latText;
        const char* lonText;
    } const cases[] = {
        {FixKind::None, false, 0, 0, "No fix", "-", "-"},
        {FixKind::TwoD, false, 52.0907, 5.1214, "2D", "52.090700\u00B0 N", "5.121400\u00B0 E"},
        {FixKind::ThreeD, false, -33.8688, -151.2093, "3D", "33.868800\u00B0 S",
         "151.209300\u00B0 W"},
        {FixKind::ThreeD, true, 1, 2, "3D DGPS", "1.000000\u00B0 N", "2.000000\u00B0 E"},
        {FixKind::Fix, false, 1, 2, "Fix", "1.000000\u00B0 N", "2.000000\u00B0 E"},
        {FixKind::DeadReckoning, true, 1, 2, "DR", "1.000000\u00B0 N", "2.000000\u00B0 E"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kindText);
        ReceiverState& s = gReceiverState;
        s.fix.kind = c.kind;
        s.fix.dgps = c.dgps;
        s.fix.satellitesUsed = 0;
        s.position.latitudeDegrees = c.lat;
        s.position.longitudeDegrees = c.lon;
        s.precision.hdop = 1.26;
        s.channelCount = 3;
        SetChannel(0, 5, 0, 45, 44, true);
        SetChannel(1, 9, 90, 10, 21, false);
        SetChannel(2, 17, 180, 5, 0, false);  // in view, not tracked
        Publish(kSetFix | kSetLatitude | kSetLongitude | kSetHdop | kSetChannels);
        Frame();
        const view::FixBadge* badge = glance()->badge();
        EXPECT_EQ(badge->kindText(), QString::fromUtf8(c.kindText));
        ASSERT_EQ(badge->lines().size(), 5);
        EXPECT_EQ(badge->lines()[0], QStringLiteral("1 used of 2 tracked"));
        EXPECT_EQ(badge->lines()[1],
                  c.kind == FixKind::None ? QStringLiteral("HDOP -") : QStringLiteral("HDOP 1.3"));
        EXPECT_EQ(badge->lines()[2], QString::fromUtf8(c.latText));
        EXPECT_EQ(badge->lines()[3], QString::fromUtf8(c.lonText));
        EXPECT_TRUE(badge->lines()[4].startsWith(QStringLiteral("age ")));
    }
    // The receiver's own count of satellites used comes first.
    gReceiverState.fix.satellitesUsed = 7;
    Publish(kSetFix);
    Frame();
    EXPECT_EQ(glance()->badge()->lines()[0], QStringLiteral("7 used of 2 tracked"));
}

// Bars: a fixed scale of 55 dB-Hz, filled when used, outlined when tracked,
// none for an empty channel.
TEST_F(GlanceViewTest, BarsOnAFixedScaleFilledWhenUsed) {
    ReceiverState& s = gReceiverState;
    s.channelCount = 4;
    SetChannel(0, 5, 0, 45, 44, true);
    SetChannel(1, 9, 90, 10, 22, false);
    SetChannel(2, 0, 0, 0, 0, false);   // empty channel
    SetChannel(3, 31, 0, 0, 70, true);  // beyond the scale: at its top
    Publish(kSetChannels | kSetUsedInFix);
    Frame();
    view::SignalBars* bars = glance()->bars();
    bars->repaint();
    const auto& drawn = bars->bars();
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[0].prn, 5);
    EXPECT_TRUE(drawn[0].filled);
    EXPECT_EQ(drawn[1].prn, 9);
    EXPECT_FALSE(drawn[1].filled);
    EXPECT_EQ(drawn[2].prn, 31);
    // Heights in proportion to C/N0, 55 dB-Hz the full height, all from
    // one baseline.
    EXPECT_NEAR(drawn[0].rect.height() / drawn[1].rect.height(), 44.0 / 22.0, 1e-9);
    EXPECT_NEAR(drawn[0].rect.height() / drawn[2].rect.height(), 44.0 / 55.0, 1e-9);
    EXPECT_DOUBLE_EQ(drawn[0].rect.bottom(), drawn[1].rect.bottom());
    // The same bars a minute later with weaker signals are shorter: the
    // scale does not follow the data.
    const double before = drawn[0].rect.height();
    SetChannel(0, 5, 0, 45, 22, true);
    SetChannel(1, 9, 90, 10, 11, false);
    SetChannel(3, 31, 0, 0, 11, true);
    Publish(kSetChannels);
    Frame();
    bars->repaint();
    EXPECT_NEAR(bars->bars()[0].rect.height(), before / 2, 1e-9);
}

// Views repaint when their data changed, not at every frame; hidden views
// do not paint, and the history goes on meanwhile.
TEST_F(GlanceViewTest, ViewsRepaintOnlyWhenTheirDataChanged) {
    ASSERT_TRUE(Spin([&] { return glance()->sky()->paintCount() > 0; }));
    gReceiverState.channelCount = 1;
    SetChannel(0, 5, 0, 45, 44, true);
    Publish(kSetChannels);
    Frame();
    ASSERT_TRUE(Spin([&] { return !glance()->sky()->marks().empty(); }));
    const uint32_t sky = glance()->sky()->paintCount();
    const uint32_t scatter = glance()->scatter()->plot()->paintCount();
    for (int k = 0; k < 5; ++k) Frame();  // nothing published
    EXPECT_EQ(glance()->sky()->paintCount(), sky);
    gReceiverState.precision.hdop = 2;
    Publish(kSetHdop);  // not the sky's data
    Frame();
    EXPECT_EQ(glance()->sky()->paintCount(), sky);
    SetChannel(0, 5, 10, 45, 44, true);
    Publish(kSetChannels);
    Frame();
    EXPECT_TRUE(Spin([&] { return glance()->sky()->paintCount() > sky; }));
    EXPECT_EQ(glance()->scatter()->plot()->paintCount(), scatter);

    glance()->showViews(view::GlanceViews::kAllViews & ~view::GlanceViews::kSkyView);
    const uint32_t hidden = glance()->sky()->paintCount();
    const size_t entries = gGlance.signalCount;
    SetChannel(0, 5, 20, 45, 30, true);
    Publish(kSetChannels);
    Frame();
    EXPECT_EQ(glance()->sky()->paintCount(), hidden);
    EXPECT_EQ(gGlance.signalCount, entries + 1);
}

// Which views are shown and the window's size come back with the next
// window.
TEST_F(GlanceViewTest, TheWindowKeepsItsViewsAndSize) {
    glance()->toggle(view::GlanceViews::kScatterView)->click();
    glance()->toggle(view::GlanceViews::kHistoryView)->click();
    EXPECT_FALSE(glance()->scatter()->isVisible());
    main()->resize(1111, 777);
    ASSERT_TRUE(Spin([&] { return main()->width() == 1111; }));
    main()->close();
    view.reset();
    view = std::make_unique<view::View>();
    main()->show();
    ASSERT_TRUE(Spin([&] { return main()->isVisible(); }));
    EXPECT_EQ(glance()->shownViews(), view::GlanceViews::kBadgeView | view::GlanceViews::kBarsView |
                                          view::GlanceViews::kSkyView);
    EXPECT_FALSE(glance()->scatter()->isVisible());
    EXPECT_FALSE(glance()->toggle(view::GlanceViews::kHistoryView)->isChecked());
    EXPECT_TRUE(glance()->sky()->isVisible());
    EXPECT_EQ(main()->size(), QSize(1111, 777));
}

// --- end to end with the simulator's model ------------------------------------------

constexpr int64_t kStartUtc = 1797000000;  // a fixed UTC: the same sky each run

class SimulatedReceiverTest : public GlanceViewTest {
  protected:
    void Start(sim::Protocol protocol) {
        sim::ReceiverConfig config;
        config.protocol = protocol;
        config.baud = protocol == sim::Protocol::Nmea ? 4800 : 38400;
        config.startUtc = kStartUtc;
        sim::InitReceiver(receiver, config);
        receiver.nmeaRate[sim::kGsv] = 1;  // the sky every epoch
        sim::PowerOn(receiver, 0);
        nowMs = 0;
    }
    // One navigation epoch of the model through the whole receive path (this
    // thread plays the reader), then a frame of the window.
    void Epoch() {
        nowMs += receiver.config.epochMs;
        sim::Tick(receiver, nowMs);
        const std::string bytes = receiver.tx;
        sim::BytesSent(receiver, bytes.size());
        FeedReceivedBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        Frame();
    }
    // The sky plot's marks against the model's satellites: each mark at the
    // model's azimuth and elevation (to the receiver's rounding of a degree
    // at most), each satellite in view marked.
    void ExpectMarksWhereTheSatellitesAre() {
        view::SkyPlot* sky = glance()->sky();
        sky->repaint();
        const double r = sky->radius();
        size_t inView = 0;
        for (const sim::Satellite& sat : receiver.sky) {
            if (sat.prn == 0) continue;
            ++inView;
            SCOPED_TRACE(testing::Message() << "PRN " << int(sat.prn) << " az " << sat.azimuth
                                            << " el " << sat.elevation);
            const view::SkyPlot::Mark* mark = nullptr;
            for (const auto& m : sky->marks())
                if (m.prn == sat.prn) mark = &m;
            ASSERT_NE(mark, nullptr);
            // Independently of the plot's code: north up, east right, the
            // horizon at r, the zenith in the centre.
            const double az = sat.azimuth * std::numbers::pi / 180.0;
            const double fromCentre = r * (90.0 - sat.elevation) / 90.0;
            const QPointF expected(sky->centre().x() + fromCentre * std::sin(az),
                                   sky->centre().y() - fromCentre * std::cos(az));
            // One degree of elevation is r/90; one of azimuth fromCentre/57.
            const double slack = r / 90.0 + fromCentre / 57.0 + 0.5;
            EXPECT_NEAR(mark->at.x(), expected.x(), slack);
            EXPECT_NEAR(mark->at.y(), expected.y(), slack);
            EXPECT_EQ(mark->filled && sat.tracked, mark->filled);  // used means tracked
        }
        EXPECT_EQ(sky->marks().size(), inView);
        EXPECT_GT(inView, 4u);
        // Each PRN readable: inside the plot, over no dot and no other PRN.
        const double dot = std::max(3.0, QFontMetrics(sky->font()).height() / 3.0);
        for (const auto& m : sky->marks()) {
            SCOPED_TRACE(testing::Message() << "PRN " << m.prn);
            EXPECT_TRUE(QRectF(sky->rect()).contains(m.label));
            for (const auto& other : sky->marks()) {
                const QRectF square(other.at - QPointF(dot, dot), QSizeF(2 * dot, 2 * dot));
                EXPECT_FALSE(m.label.intersects(square)) << "over the dot of " << other.prn;
                if (other.prn != m.prn) {
                    EXPECT_FALSE(m.label.intersects(other.label)) << "over " << other.prn;
                }
            }
        }
    }
    // The scatter's mean against the model's walk: a 40 m circle round its
    // configured point, so the mean of any fixes on it is within 40 m.
    void ExpectMeanWithinTheWalk() {
        MeasureSeries();
        ASSERT_TRUE(gGlance.hasReference);
        const EastNorth reference =
            EastNorthOf(receiver.config.latitude, receiver.config.longitude,
                        gGlance.referenceLatitude, gGlance.referenceLongitude);
        const double east = reference.eastMetres + gGlance.mean.eastMetres;
        const double north = reference.northMetres + gGlance.mean.northMetres;
        EXPECT_LT(std::hypot(east, north), 40.0 + 0.5);
        EXPECT_GT(gGlance.spread.cep95Metres, 0.0)
            << gGlance.fixCount << " fixes, " << gGlance.spread.count << " in the window";
    }

    sim::Receiver receiver;
    uint64_t nowMs = 0;
};

TEST_F(SimulatedReceiverTest, NmeaAt4800) {
    Start(sim::Protocol::Nmea);
    for (int k = 0; k < 40; ++k) Epoch();
    EXPECT_EQ(glance()->badge()->kindText(), QStringLiteral("3D"));
    ExpectMarksWhereTheSatellitesAre();
    ExpectMeanWithinTheWalk();
    EXPECT_EQ(gGlance.fixCount, gGlance.spread.count);
    glance()->scatter()->plot()->repaint();
    EXPECT_EQ(glance()->scatter()->plot()->figures()[3],
              QStringLiteral("%1 fixes").arg(gGlance.fixCount));
    viewtest::SaveScreenshot(main(), "glance-nmea-4800-window");
    viewtest::SaveScreenshot(glance(), "glance-nmea-4800");
    // Dimmed as a stale link shows them. No events run before the picture:
    // the window's once-a-second link check, with no port ever opened here,
    // would call the link live again.
    glance()->refresh(true, platform::TickCount());
    EXPECT_TRUE(glance()->badge()->stale());
    viewtest::SaveScreenshot(glance(), "glance-nmea-4800-stale");
}

// In a font half as large again (a desktop of large print, or 144 dpi) the
// views grow with it: each gets at least the room its own figures need,
// the badge's lines fit it, and the sky's marks stay inside the plot.
TEST_F(SimulatedReceiverTest, ViewsMakeRoomForAFontHalfAsLargeAgain) {
    struct FontBack {  // the next test starts in the desktop's font
        const QFont font = QApplication::font();
        ~FontBack() { QApplication::setFont(font); }
    } before;
    QFont large = before.font;
    large.setPointSizeF(before.font.pointSizeF() * 1.5);
    QApplication::setFont(large);
    Start(sim::Protocol::Nmea);
    for (int k = 0; k < 40; ++k) Epoch();
    main()->adjustSize();
    QCoreApplication::processEvents();
    ASSERT_TRUE(Spin([&] { return glance()->badge()->font().pointSizeF() == large.pointSizeF(); }));
    for (QWidget* v :
         std::initializer_list<QWidget*>{glance()->badge(), glance()->bars(), glance()->sky(),
                                         glance()->scatter(), glance()->history()}) {
        SCOPED_TRACE(v->objectName().toStdString());
        ASSERT_TRUE(v->isVisible());
        EXPECT_GE(v->width(), v->minimumSizeHint().width());
        EXPECT_GE(v->height(), v->minimumSizeHint().height());
    }
    const view::FixBadge* badge = glance()->badge();
    const QFontMetrics metrics(badge->font());
    for (const QString& line : badge->lines())
        EXPECT_LE(metrics.horizontalAdvance(line), badge->width()) << line.toStdString();
    view::SkyPlot* sky = glance()->sky();
    sky->repaint();
    ASSERT_FALSE(sky->marks().empty());
    for (const auto& m : sky->marks()) EXPECT_TRUE(sky->rect().contains(m.at.toPoint())) << m.prn;
    viewtest::SaveScreenshot(main(), "glance-nmea-4800-window-large");
}

// SiRF binary: message 41 gives the fix, message 4 the sky; a cold start
// loses the fix ("No fix" while the satellites are found again) until the
// model's cold start (30 to 40 epochs) has passed.
TEST_F(SimulatedReceiverTest, SirfBinaryAt38400AndAColdStart) {
    Start(sim::Protocol::Sirf);
    for (int k = 0; k < 20; ++k) Epoch();
    EXPECT_EQ(glance()->badge()->kindText(), QStringLiteral("3D"));
    ExpectMarksWhereTheSatellitesAre();
    ExpectMeanWithinTheWalk();
    viewtest::SaveScreenshot(glance(), "glance-sirf-38400");

    uint8_t cold[25] = {128};
    cold[23] = 12;    // channels
    cold[24] = 0x04;  // cold start
    sim::HandleSirfCommand(receiver, cold, sizeof cold, nowMs);
    for (int k = 0; k < 3; ++k) Epoch();
    EXPECT_EQ(glance()->badge()->kindText(), QStringLiteral("No fix"));
    viewtest::SaveScreenshot(glance(), "glance-sirf-38400-cold-start");
    const size_t fixes = gGlance.fixCount;
    for (uint32_t k = 0; k < sim::TtffOf(sim::RestartKind::Cold).high + 2; ++k) Epoch();
    EXPECT_EQ(glance()->badge()->kindText(), QStringLiteral("3D"));
    EXPECT_GT(gGlance.fixCount, fixes);
    ExpectMarksWhereTheSatellitesAre();
}

// --- live: trelvix-sim on a pseudo-terminal -----------------------------------------

// The program as a user runs it: trelvix-sim registered as COM9:, the port
// opened at the receiver's rate, the views filling from the line; then the
// receiver falls silent (stopped) and the views dim.
struct LiveCase {
    const char* protocol;
    const char* baud;
    uint32_t rate;
    const char* shot;
};

class LiveGlanceTest : public GlanceViewTest, public testing::WithParamInterface<LiveCase> {};

TEST_P(LiveGlanceTest, FromTheSimulatorThenStale) {
    const LiveCase& c = GetParam();
    serial_test::RegistryFile registry;
    ASSERT_FALSE(registry.Dir().empty());
    tooltest::TerminalProcess sim({tooltest::ToolPath("sim/trelvix-sim"), "--register", "9",
                                   "--fast", "--protocol", c.protocol, "--baud", c.baud},
                                  {"TRELVIX_REGISTRY=" + registry.Dir() + "/registry.reg"});
    ASSERT_TRUE(sim.started());
    ASSERT_TRUE(sim.WaitForOutput("/dev/")) << sim.output();
    ASSERT_TRUE(sim.WaitForOutput("\n")) << sim.output();
    ASSERT_TRUE(OpenPort(u"COM9:", c.rate));
    // A 3-D fix, satellites on the sky plot, fixes in the scatter.
    ASSERT_TRUE(Spin([&] {
        glance()->sky()->repaint();
        return glance()->badge()->kindText() == QStringLiteral("3D") &&
               glance()->sky()->marks().size() > 4 && gGlance.fixCount > 3 &&
               gGlance.signalCount > 1;
    })) << glance()->badge()->kindText().toStdString();
    // Every mark inside the horizon circle.
    for (const auto& m : glance()->sky()->marks()) {
        const QPointF d = m.at - glance()->sky()->centre();
        EXPECT_LE(std::hypot(d.x(), d.y()), glance()->sky()->radius() + 1e-9) << m.prn;
    }
    viewtest::SaveScreenshot(main(), std::string(c.shot) + "-window");
    viewtest::SaveScreenshot(glance(), c.shot);

    kill(sim.pid(), SIGSTOP);  // the receiver falls silent
    EXPECT_TRUE(Spin([&] { return glance()->badge()->stale() && glance()->sky()->stale(); }));
    QCoreApplication::processEvents();
    viewtest::SaveScreenshot(glance(), std::string(c.shot) + "-stale");
    kill(sim.pid(), SIGCONT);
    StopPort();
    kill(sim.pid(), SIGTERM);
    int status = -1;
    ASSERT_TRUE(sim.WaitForExit(&status)) << sim.output();
}

INSTANTIATE_TEST_SUITE_P(Receivers, LiveGlanceTest,
                         testing::Values(LiveCase{"nmea", "4800", 4800, "glance-live-nmea-4800"},
                                         LiveCase{"sirf", "38400", 38400,
                                                  "glance-live-sirf-38400"}),
                         [](const testing::TestParamInfo<LiveCase>& param) {
                             return std::string(param.param.protocol);
                         });

}  // namespace
