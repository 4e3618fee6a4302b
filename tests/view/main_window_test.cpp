// The main window: its title, menu bar and status screen, repaint requests
// merged into frames, the menu commands, and the shutdown in order when the
// window closes (Exit, the close button, SIGTERM).
#include <signal.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRawFont>
#include <QtTest/QTest>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/qt/stop_signals.h"
#include "framing/port_handle.h"
#include "logging/raw_log.h"
#include "platform/serial_port.h"
#include "platform/status_screen.h"
#include "platform/ui.h"
#include "resources/config_pages.h"
#include "resources/shell.h"
#include "serial/port_connection.h"
#include "serial/settings.h"
#include "view_test_support.h"

using namespace trelvix;
using namespace platform;
using viewtest::Spin;

namespace {

class MainWindowTest : public viewtest::ViewTest {};

TEST_F(MainWindowTest, TitleMenuBarAtTheBottomAndAFixedPitchScreen) {
    EXPECT_EQ(main()->windowTitle(), "Trelvix");
    EXPECT_FALSE(main()->windowIcon().isNull());
    const char* labels[] = {"About", "Help", "Comm", "NMEA", "SiRF", "Exit"};
    int left = -1;
    for (int i = 0; i < 6; ++i) {
        QPushButton* button = main()->menuButton(101 + i);
        ASSERT_NE(button, nullptr) << i;
        EXPECT_EQ(button->text(), QStringLiteral("&") + labels[i]);  // Alt + its first letter
        EXPECT_TRUE(button->isEnabled());
        EXPECT_GT(button->x(), left);  // left to right in command order
        left = button->x();
    }
    EXPECT_GE(main()->menuBar()->y(), main()->statusView()->geometry().bottom());
    EXPECT_TRUE(QFontInfo(main()->statusView()->font()).fixedPitch());
    // The first paint showed an empty screen and did the start-up.
    for (int n = 0; n < kStatusLineCount; ++n) EXPECT_EQ(main()->statusView()->paintedLine(n), "");
    EXPECT_TRUE(StartUpDone());
    EXPECT_NE(PortConnection.writerThread, nullptr);
}

// In the status screen's font every printable ASCII character has one
// advance, in its metrics and in the glyphs that lines of it are drawn with,
// so the columns of the status lines line up whatever fonts the machine has;
// also when the font asked for is not fixed pitch or not there at all.
TEST_F(MainWindowTest, EveryCharacterOfTheStatusLinesHasOneAdvance) {
    auto oneAdvance = [](const QFont& font, const std::vector<QString>& lines) {
        SCOPED_TRACE(QFontInfo(font).family().toStdString());
        EXPECT_TRUE(QFontInfo(font).fixedPitch());
        const QFontMetricsF metrics(font);
        const QRawFont raw = QRawFont::fromFont(font);
        const qreal advance = metrics.horizontalAdvance(QLatin1Char(' '));
        ASSERT_GT(advance, 0);
        const QString space(QLatin1Char(' '));
        const qreal glyphAdvance =
            raw.advancesForGlyphIndexes(raw.glyphIndexesForString(space))[0].x();
        for (char c = '!'; c <= '~'; ++c) {
            const QString one(QLatin1Char{c});
            EXPECT_EQ(metrics.horizontalAdvance(one), advance) << c;
            EXPECT_EQ(raw.advancesForGlyphIndexes(raw.glyphIndexesForString(one))[0].x(),
                      glyphAdvance)
                << c;
        }
        for (const QString& line : lines)
            EXPECT_EQ(metrics.horizontalAdvance(line), advance * static_cast<qreal>(line.size()))
                << line.toStdString();
    };

    view::StatusView* status = main()->statusView();
    std::string ascii;
    for (char c = ' '; c <= '~'; ++c) ascii += c;
    const std::vector<std::string> written = {
        ascii, " UTC 11:05:21.000  Fix 3D  SVs 7", "iiiiillllll||||||......",
        "WWWWWMMMMMmmmmm@@@@@#####", " Lat 57 09.8067 N  Lon 002 07.2822 W  Alt   123.4 m"};
    for (size_t n = 0; n < written.size(); ++n)
        SetStatusLine(written[n].c_str(), static_cast<uint8_t>(n));
    ASSERT_TRUE(Spin([&] {
        for (size_t n = 0; n < written.size(); ++n)
            if (status->paintedLine(static_cast<int>(n)) != QString::fromStdString(written[n]))
                return false;
        return true;
    }));
    std::vector<QString> lines;
    for (int n = 0; n < kStatusLineCount; ++n) lines.push_back(status->paintedLine(n));
    oneAdvance(status->font(), lines);
    RecordProperty("statusFont", QFontInfo(status->font()).family().toStdString());

    const QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (const char* family : {"DejaVu Sans", "No Such Family"}) {
        QFont asked = system;
        asked.setFamilies({QString::fromLatin1(family)});
        const QFont chosen = view::StatusFont(asked);
        oneAdvance(chosen, lines);
        EXPECT_EQ(QFontInfo(chosen).pointSizeF(), QFontInfo(asked).pointSizeF()) << family;
    }
}

TEST_F(MainWindowTest, ManyRepaintRequestsMakeFewPaintsAtMostOnePerFrame) {
    ASSERT_TRUE(Spin([&] { return main()->paintCount() > 0; }));
    view->pumpModel();
    const uint32_t paints = main()->paintCount();
    const uint32_t frames = main()->frameCount();
    const uint32_t requests = RepaintRequests();
    // The reader thread writes lines in rounds, each a burst of writes with a
    // repaint request after each; a round starts once the window has painted
    // the round before, so that many frames pass.
    constexpr int kRounds = 60;
    constexpr int kWritesPerRound = 200;
    std::atomic<int> allowed{0};
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        for (int round = 0; round < kRounds; ++round) {
            while (allowed.load() < round && !stop.load()) PauseBriefly();
            if (stop.load()) return;
            for (int i = 0; i < kWritesPerRound; ++i) {
                char text[40];
                std::snprintf(text, sizeof text, " Round %d write %d", round, i);
                SetStatusLine(text, static_cast<uint8_t>(i % kStatusLineCount));
            }
        }
    });
    bool allPainted = true;
    for (int round = 0; round < kRounds && allPainted; ++round) {
        const int lastLine = (kWritesPerRound - 1) % kStatusLineCount;
        const QString last =
            QStringLiteral(" Round %1 write %2").arg(round).arg(kWritesPerRound - 1);
        allPainted = Spin([&] { return main()->statusView()->paintedLine(lastLine) == last; });
        allowed.store(round + 1);
    }
    stop.store(true);
    reader.join();
    ASSERT_TRUE(allPainted);
    const uint32_t newPaints = main()->paintCount() - paints;
    const uint32_t newFrames = main()->frameCount() - frames;
    RecordProperty("paints", static_cast<int>(newPaints));
    RecordProperty("frames", static_cast<int>(newFrames));
    EXPECT_EQ(RepaintRequests() - requests, static_cast<uint32_t>(kRounds * kWritesPerRound));
    EXPECT_GE(newPaints, static_cast<uint32_t>(kRounds));
    EXPECT_LE(newPaints, newFrames);                        // never two paints in one frame
    EXPECT_LT(newFrames, kRounds * kWritesPerRound / 10u);  // requests merged
    // Every line was drawn whole.
    for (int n = 0; n < kStatusLineCount; ++n)
        EXPECT_TRUE(main()->statusView()->paintedLine(n).startsWith(" Round ")) << n;
}

TEST_F(MainWindowTest, ALineOf255CharactersIsDrawnWholeAndClippedAtTheRightEdge) {
    std::string longLine(255, 'x');
    longLine[254] = 'E';
    SetStatusLine(longLine.c_str(), 4);
    ASSERT_TRUE(Spin([&] { return main()->statusView()->paintedLine(4).size() == 255; }));
    EXPECT_TRUE(main()->statusView()->paintedLine(4).endsWith(u'E'));
    const QFontMetrics metrics(main()->statusView()->font());
    EXPECT_GT(metrics.horizontalAdvance(main()->statusView()->paintedLine(4)),
              main()->statusView()->width());
    // The rest of the screen is not drawn over: line 5 stays empty in the image.
    const QImage image = main()->statusView()->grab().toImage();
    const int y = metrics.height() * 5 + metrics.height() / 2;
    bool blank = true;
    for (int x = 0; x < image.width(); ++x) blank &= image.pixel(x, y) == image.pixel(0, y);
    EXPECT_TRUE(blank);
}

// What the screen shows, drawn by Qt's own text drawing: each line whole in
// the view's font and colours, cut at the right edge, over the background.
QImage DrawnByQt(const view::StatusView* status, const QImage& like) {
    QImage image(like.size(), like.format());
    image.setDevicePixelRatio(like.devicePixelRatio());
    QPainter painter(&image);
    painter.fillRect(status->rect(), status->palette().color(QPalette::Base));
    painter.setPen(status->palette().color(QPalette::Text));
    painter.setFont(status->font());
    const int height = QFontMetrics(status->font()).height();
    for (int n = 0; n < kStatusLineCount; ++n)
        painter.drawText(QRect(0, n * height, status->width(), height),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, status->paintedLine(n));
    return image;
}

// Lines of printable ASCII and lines of other text are laid out in different
// ways; every line looks as Qt draws its text, also after it changes from one
// kind to the other, gets shorter or empty, or the font changes.
TEST_F(MainWindowTest, EveryLineLooksAsQtDrawsItsTextWhateverItHolds) {
    view::StatusView* status = main()->statusView();
    const std::u16string longLine(255, u'W');
    const std::vector<std::vector<std::u16string>> rounds = {
        {u"UTC 11:05:21.000  Fix 3D", u"Lat 57\u00B009.8067'N Lon 2\u00B007.2822'W", u"", u"   ",
         longLine, u"Caf\u00E9 cr\u00E8me", u"fi ffl -> != <= www", u"x"},
        {u"Lat 57\u00B009.8067'N", u"short", u"Now a text", u"", u"x", u"Cafe", u"",
         u"x\u00B0 longer than it was before"},
        {u"", u"", u"", u"", u"", u"", u"", u""},
    };
    QFont bigger = status->font();
    bigger.setPointSizeF(bigger.pointSizeF() * 1.5);
    for (bool fontChanged : {false, true}) {
        if (fontChanged) status->setFont(bigger);
        for (size_t round = 0; round < rounds.size(); ++round) {
            const std::vector<std::u16string>& lines = rounds[round];
            for (size_t n = 0; n < lines.size(); ++n)
                WriteStatusLineText(static_cast<int>(n), lines[n].c_str());
            RequestStatusRepaint();
            ASSERT_TRUE(Spin([&] {
                for (size_t n = 0; n < lines.size(); ++n)
                    if (status->paintedLine(static_cast<int>(n)) !=
                        QString::fromStdU16String(lines[n]))
                        return false;
                return true;
            })) << "round "
                << round;
            const QImage shown = status->grab().toImage();
            const QImage expected = DrawnByQt(status, shown);
            const qreal scale = shown.devicePixelRatio();
            const int height = QFontMetrics(status->font()).height();
            for (int n = 0; n < kStatusLineCount; ++n) {
                const QRect band(0, qRound(n * height * scale), shown.width(),
                                 qRound(height * scale));
                EXPECT_EQ(shown.copy(band), expected.copy(band))
                    << "line " << n << " of round " << round
                    << (fontChanged ? " in the bigger font" : "");
            }
        }
    }
}

TEST_F(MainWindowTest, TheMenuOpensAboutAndHelpAndExitCloses) {
    QTest::mouseClick(main()->menuButton(kAboutCommand), Qt::LeftButton);
    ASSERT_TRUE(Spin([&] { return dialog(kAboutDialog) != nullptr; }));
    view::DialogView* about = dialog(kAboutDialog);
    EXPECT_EQ(about->windowTitle(), "About Trelvix");
    auto* icon = qobject_cast<QLabel*>(about->controlWidget(kAboutIconControl));
    ASSERT_NE(icon, nullptr);
    EXPECT_FALSE(icon->pixmap().isNull());
    auto* version = qobject_cast<QLabel*>(about->controlWidget(kAboutVersionControl));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), "Trelvix Version " TRELVIX_VERSION);
    EXPECT_EQ(version->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    viewtest::SaveScreenshot(about, "dialog300");
    QTest::mouseClick(about->okButton(), Qt::LeftButton);
    ASSERT_TRUE(Spin([&] { return dialog(kAboutDialog) == nullptr; }));

    QTest::mouseClick(main()->menuButton(kHelpCommand), Qt::LeftButton);
    ASSERT_TRUE(Spin([&] { return dialog(kHelpDialog) != nullptr; }));
    view::DialogView* help = dialog(kHelpDialog);
    EXPECT_EQ(help->windowTitle(), "Trelvix Help");
    ASSERT_EQ(help->controlCount(), 12u);
    EXPECT_EQ(qobject_cast<QLabel*>(help->controlWidgetAt(11))->text(),
              "The bar under the screen says if data is live, and from where.");
    viewtest::SaveScreenshot(help, "dialog301");
    QTest::keyClick(help, Qt::Key_Escape);
    ASSERT_TRUE(Spin([&] { return dialog(kHelpDialog) == nullptr; }));

    // NMEA opens dialog 100, SiRF the sheet; Exit with the sheet open takes
    // the sheet's window with it.
    QTest::mouseClick(main()->menuButton(kNmeaCommand), Qt::LeftButton);
    ASSERT_TRUE(Spin([&] { return dialog(kSwitchToSirfDialog) != nullptr; }));
    EXPECT_EQ(dialog(kSwitchToSirfDialog)->windowTitle(), "Switch to SiRF Protocol");
    QTest::mouseClick(dialog(kSwitchToSirfDialog)->okButton(), Qt::LeftButton);
    ASSERT_TRUE(Spin([&] { return dialog(kSwitchToSirfDialog) == nullptr; }));
    QTest::mouseClick(main()->menuButton(kSirfCommand), Qt::LeftButton);
    ASSERT_TRUE(Spin([&] { return view->sheetView() != nullptr; }));
    EXPECT_EQ(ActiveDialog(), kConfigSheetWindow);
    QPointer<view::SheetView> sheet = view->sheetView();

    int quit = -1;
    QObject::connect(view.get(), &view::View::quitRequested, [&](int code) { quit = code; });
    QTest::mouseClick(main()->menuButton(kExitCommand), Qt::LeftButton);
    EXPECT_EQ(quit, 0);
    EXPECT_TRUE(ShutDownDone());
    EXPECT_FALSE(main()->isVisible());
    EXPECT_FALSE(DialogIsOpen(kSoftwareVersionPage));
    EXPECT_TRUE(Spin([&] { return sheet == nullptr; }));
}

TEST_F(MainWindowTest, MinimisingOnlyMinimises) {
    main()->showMinimized();
    ASSERT_TRUE(Spin([&] { return main()->isMinimized(); }));
    view->pumpModel();
    EXPECT_FALSE(ShutDownDone());
    EXPECT_NE(PortConnection.writerThread, nullptr);
    main()->showNormal();
    ASSERT_TRUE(Spin([&] { return !main()->isMinimized(); }));
}

// --- shutdown ----------------------------------------------------------------------------

class ShutdownTest : public viewtest::ViewTest {
  protected:
    void SetUp() override {
        viewtest::ViewTest::SetUp();
        char dir[] = "/tmp/trelvix-view-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
    }
    void TearDown() override {
        viewtest::ViewTest::TearDown();
        std::filesystem::remove_all(dir_);
    }

    // A port and the raw log open, the communication dialog in front.
    void OpenEverything() {
        UseSerialTestDriver(true);
        DefineTestSerialPort(1, TypicalTestSerialPort(4800));
        ASSERT_TRUE(OpenPort(u"COM1:", 4800));
        ScriptSaveFileAnswer(FromUtf8(dir_ + "/raw.log").c_str());
        SetSaveFileHandler(nullptr, nullptr);  // the script answers
        ASSERT_TRUE(OpenRawLog());
        QTest::mouseClick(main()->menuButton(kCommCommand), Qt::LeftButton);
        ASSERT_TRUE(Spin([&] { return dialog(165) != nullptr; }));
        QObject::connect(view.get(), &view::View::quitRequested, [this](int code) {
            quits_.push_back(code);
            // By the time the loop is asked to end, the port and the log are
            // closed and the windows gone.
            stateAtQuit_ = {PortIsOpen(), PortConnection.readerThread != nullptr, RawLogIsOpen(),
                            main()->menuBar() != nullptr, DialogIsOpen(165)};
        });
    }

    void ExpectShutDownInOrder() {
        EXPECT_EQ(quits_, std::vector<int>{0});
        EXPECT_EQ(stateAtQuit_, (std::vector<bool>{false, false, false, false, false}));
        EXPECT_FALSE(PortIsOpen());
        EXPECT_EQ(PortConnection.readerThread, nullptr);
        EXPECT_FALSE(RawLogIsOpen());
        EXPECT_EQ(PortConnection.writerThread, nullptr);  // woken and joined
        EXPECT_EQ(ActiveDialog(), kNoDialog);
        EXPECT_TRUE(Spin([&] { return dialog(165) == nullptr; }));
        EXPECT_FALSE(main()->isVisible());
    }

    std::string dir_;
    std::vector<int> quits_;
    std::vector<bool> stateAtQuit_;
};

TEST_F(ShutdownTest, ClosingTheWindowStopsThePortAndTheLogThenTheWindows) {
    OpenEverything();
    main()->close();
    ExpectShutDownInOrder();
}

TEST_F(ShutdownTest, SigtermClosesTheWindowAndShutsDownInOrder) {
    view::StopSignals stops;
    ASSERT_TRUE(stops.ok());
    QObject::connect(&stops, &view::StopSignals::stopRequested, view.get(),
                     [this] { view->requestClose(); });
    OpenEverything();
    ASSERT_EQ(raise(SIGTERM), 0);
    ASSERT_TRUE(Spin([&] { return !quits_.empty(); }));
    ExpectShutDownInOrder();
}

TEST_F(ShutdownTest, ASignalDuringAModalBoxAnswersItThenShutsDown) {
    view::StopSignals stops;
    QObject::connect(&stops, &view::StopSignals::stopRequested, view.get(),
                     [this] { view->requestClose(); });
    OpenEverything();
    // The logic asks a question; the signal comes while the box waits.
    viewtest::WhenShown<QMessageBox>([](QMessageBox*) { raise(SIGTERM); });
    const int answer = MessageBox(u"Replace the file?", u"Raw Log", MB_YESNO | MB_ICONQUESTION);
    // Not shut down while the logic waited for its answer.
    EXPECT_TRUE(quits_.empty());
    EXPECT_TRUE(PortIsOpen());
    EXPECT_EQ(answer, IDNO);
    ASSERT_TRUE(Spin([&] { return !quits_.empty(); }));
    ExpectShutDownInOrder();
}

}  // namespace

namespace {

// A second start asks the running window to come forward: the dialog over
// it comes too, and takes the keyboard, not the main window it blocks.
TEST_F(MainWindowTest, BroughtToTheFrontTheDialogOverItComesFirst) {
    QTest::mouseClick(main()->menuButton(kAboutCommand), Qt::LeftButton);
    ASSERT_TRUE(Spin([&] { return dialog(kAboutDialog) != nullptr; }));
    view::DialogView* about = dialog(kAboutDialog);
    main()->showMinimized();
    ASSERT_TRUE(Spin([&] { return main()->isMinimized(); }));
    view->bringToFront();
    EXPECT_FALSE(main()->isMinimized());
    ASSERT_TRUE(Spin([&] { return QApplication::activeWindow() == about; }));
    QTest::keyClick(about, Qt::Key_Escape);
    ASSERT_TRUE(Spin([&] { return dialog(kAboutDialog) == nullptr; }));
}

}  // namespace
