// Terminal speed on the real road: 100 MB of mixed output (text, colour changes, line wraps) from
// the stand-in's shell (`cat` of a generated file) to the painted terminal page, timed to the paint
// that shows its last line; side by side in the same run, xterm showing the same file under the same
// X server (`xterm -e cat`, timed to its exit), and the same for what `seq 1 5000000` prints. Then key to echo: a key pressed on the page to the
// paint that shows the shell's echo, over a few hundred keys (p50 / p99). The echo's road includes
// the stand-in and the shell, so it bounds the application's own share from above.
// Beside each `cat` row: the longest the UI thread went without coming round to a 5 ms timer. The
// stall rows show output that is hard on an emulator: 10x the size in ordinary output, 2x in
// escape sequences (screen fills and colour floods), and one line of the size without a line end.
// Runs on the X server of DISPLAY, else on an Xvfb of its own, else offscreen without the xterm rows.
// Usage: terminal_bench [megabytes] [--no-xterm]
#include "bench_support.h"
#include "own_x_server.h"
#include "desktop/pages/terminal_page.h"
#include "desktop/pages/terminal_view.h"
#include "desktop/screen/desktop_terminal_screen.h"
#include "models/terminal_model.h"
#include "receive_port.h"
#include "shot_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kStepTimeoutMs = 600'000;
constexpr qint64 kEchoSamples = 1000; // at the default size; fewer in a small run (10 per MB)
constexpr int kKeyGapMs = 40;
const QString kMarker = u"END-OF-BENCH-OUTPUT"_qs;

// The painted state: each paint of the watched widget, timed when it is done.
class PaintWatch : public QApplication {
public:
    using QApplication::QApplication;
    QWidget* watched = nullptr;
    std::function<void()> painted;
    bool notify(QObject* receiver, QEvent* event) override {
        const bool paint = receiver == watched && watched && event->type() == QEvent::Paint;
        const bool result = QApplication::notify(receiver, event);
        if (paint && painted) painted();
        return result;
    }
};

// `megabytes` of lines of words in changing colours and attributes, of 0 to 240 columns (the longer
// ones wrap), with a little UTF-8; the last line is the marker.
QByteArray mixedOutput(qint64 megabytes) {
    const qint64 size = megabytes * 1000 * 1000;
    QByteArray out;
    out.reserve(size + 64);
    std::uint32_t seed = 12345;
    const auto next = [&seed](std::uint32_t range) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % range;
    };
    static const char* const styles[] = {"\x1b[0m", "\x1b[31m", "\x1b[1;32m", "\x1b[33;44m", "\x1b[4;35m",
                                         "\x1b[38;5;208m", "\x1b[48;2;20;60;90m", "\x1b[7m", "\x1b[0;36m"};
    while (out.size() < size) {
        const std::uint32_t columns = next(241);
        std::uint32_t written = 0;
        while (written < columns) {
            if (next(6) == 0) out += styles[next(std::size(styles))];
            const std::uint32_t word = 1 + next(9);
            for (std::uint32_t i = 0; i < word; ++i)
                out += char('a' + next(26));
            if (next(40) == 0) out += "\xc3\xa9"; // é
            out += ' ';
            written += word + 2;
        }
        out += "\x1b[0m\n";
    }
    out += kMarker.toLatin1() + '\n';
    return out;
}

// The escapes: colour floods with screen fills (ESC # 8) among them, 1 % of the bytes.
QByteArray escapeBlock() {
    QByteArray block;
    while (block.size() < 1000 * 1000) {
        block += "\x1b[1;31;42m\x1b[38;5;208;48;2;20;60;90m\x1b[0m\x1b[4;35m\x1b[7m\x1b[0m";
        if (block.size() % 100 < 10) block += "\x1b#8";
    }
    return block;
}

// One line of `megabytes` of letters, then a line end.
QByteArray lineBlock() {
    QByteArray block(1000 * 1000, Qt::Uninitialized);
    for (qsizetype i = 0; i < block.size(); ++i)
        block[i] = char('a' + i % 26);
    return block;
}

// `file` made of `count` times `block`, then a line that clears the screen and shows the marker.
bool writeRepeated(const QString& file, const QByteArray& block, qint64 count) {
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return false;
    for (qint64 i = 0; i < count; ++i)
        if (out.write(block) != block.size()) return false;
    return out.write("\n\x1b[0m\x1b[2J\x1b[H" + kMarker.toLatin1() + '\n') > 0;
}

bool screenShows(TerminalSurface& terminal, const QString& needle) {
    for (int line = 0; line < terminal.rows(); ++line)
        if (terminal.lineText(line).contains(needle)) return true;
    return false;
}

// A line of /proc/self/status in MB: VmHWM (the peak) or VmRSS (now).
double statusMegabytes(const char* key) {
    QFile status(u"/proc/self/status"_qs);
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const auto& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(std::strlen(key))).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

// Starts the peak over again (the generated file was held in memory before).
void resetPeakResident() {
    ::malloc_trim(0);
    QFile refs(u"/proc/self/clear_refs"_qs);
    if (refs.open(QIODevice::WriteOnly)) refs.write("5");
}

// Runs the event loop as the application's own loop does, asleep until an event comes (a spinning
// wait would compete with the threads of the road for the processors), until `done` or `timeoutMs`.
bool waitInLoop(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    QTimer wake; // the loop wakes at the deadline at the latest
    wake.setSingleShot(true);
    wake.start(timeoutMs);
    while (!done()) {
        if (timer.elapsed() >= timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(fraction * double(values.size())))];
}

} // namespace

int main(int argc, char** argv) {
    qint64 megabytes = 100;
    bool withXterm = true;
    for (int i = 1; i < argc; ++i) { // Google Benchmark flags from scripts/bench.sh are not ours
        if (const auto value = QByteArray(argv[i]).toLongLong(); value > 0) megabytes = value;
        if (QByteArray(argv[i]) == "--no-xterm") withXterm = false;
    }
    std::optional<OwnXServer> server;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        server.emplace();
        if (server->start())
            qputenv("DISPLAY", server->display());
        else
            server.reset();
    }
    const bool onX = !qEnvironmentVariableIsEmpty("DISPLAY");
    qputenv("QT_QPA_PLATFORM", onX ? "xcb" : "offscreen"); // painted where xterm paints
    QTemporaryDir home;
    qputenv("QUORVANE_STANDIN_HOME", home.path().toLocal8Bit());
    PaintWatch application(argc, argv);

    QTemporaryDir folder;
    const QString file = folder.filePath(u"mixed-output.txt"_qs);
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(mixedOutput(megabytes)) < 0)
            return std::fprintf(stderr, "cannot write %s\n", qPrintable(file)), 1;
    }

    Engine engine{{}};
    auto* context = shots::startWindow(engine, Brightness::light, u"terminal"_qs);
    QWidget* view = engine.view();
    view->resize(900, 560);
    auto* screen = new DesktopTerminalScreen(context, {{"id", "300000801"}}, view);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(screen);
    view->show();
    auto* page = screen->selectedPage();
    if (!page || !runUntil([page] { return page->model().isOpened(); }, 20'000))
        return std::fprintf(stderr, "the terminal did not open\n"), 1;
    auto& terminal = page->model().terminal();
    auto* viewport = page->view().viewport();
    page->view().setFocus();
    application.watched = viewport;
    // The prompt first, so that the timed steps start from a quiet shell.
    terminal.sendInput(u"echo READY$((6*7))\r"_qs);
    if (!runUntil([&terminal] { return screenShows(terminal, u"READY42"_qs); }, 20'000))
        return std::fprintf(stderr, "the shell did not answer\n"), 1;
    runUntil([] { return false; }, 300);
    const int columns = terminal.columns(), rows = terminal.rows();

    std::printf("%-44s %10s %10s %s\n", "row", "time", "MB/s", "note");
    // The page: from the command to the paint that shows the marker, with the longest stretch the
    // UI thread did not come round to a 5 ms timer meanwhile.
    QElapsedTimer clock;
    const auto showFile = [&](const QString& label, const QString& path) {
        const double megabytesShown = double(QFile(path).size()) / 1e6;
        terminal.sendInput(u"clear\r"_qs);
        runUntil([&terminal] { return !screenShows(terminal, kMarker); }, 20'000);
        runUntil([] { return false; }, 300);
        std::optional<qint64> shownAt;
        application.painted = [&] {
            if (!shownAt && screenShows(terminal, kMarker)) shownAt = clock.elapsed();
        };
        QElapsedTimer sinceTick;
        qint64 longestStall = 0;
        QTimer ticks;
        ticks.setInterval(5);
        QObject::connect(&ticks, &QTimer::timeout,
                         [&] { longestStall = std::max(longestStall, sinceTick.restart()); });
        resetPeakResident();
        const double residentBefore = statusMegabytes("VmRSS:");
        ReceivePort::resetPeakBacklog();
        clock.start();
        sinceTick.start();
        ticks.start();
        terminal.sendInput(u"cat "_qs + path + u"\r"_qs);
        const bool done = runUntil([&shownAt] { return shownAt.has_value(); }, kStepTimeoutMs);
        ticks.stop();
        application.painted = nullptr;
        const double seconds = done ? double(*shownAt) / 1000 : double(clock.elapsed()) / 1000;
        std::printf("%-44s %8.2f s %10.1f longest UI stall %lld ms (target: 100 ms); %dx%d cells%s\n",
                    qPrintable(label + u" of "_qs + QString::number(megabytesShown, 'f', 0) + u" MB"_qs),
                    seconds, megabytesShown / seconds, static_cast<long long>(longestStall), columns, rows,
                    done ? "" : " (did not finish)");
        std::printf("%-44s %10s %10s peak %.0f MB from %.0f MB before; event backlog peak %.0f KB\n",
                    "  memory during that burst", "-", "-", statusMegabytes("VmHWM:"), residentBefore,
                    double(ReceivePort::peakBacklog()) / 1024);
        std::fflush(stdout);
        return seconds;
    };
    // xterm showing the same file at the same size under the same X server, timed to its exit.
    const QString xterm = QStandardPaths::findExecutable(u"xterm"_qs);
    const auto besideXterm = [&](const QString& label, const QString& path, double pageSeconds) {
        if (!onX || xterm.isEmpty() || !withXterm) {
            std::printf("%-44s %10s %10s %s\n", qPrintable(u"xterm: "_qs + label), "-", "-",
                        !withXterm ? "skipped: --no-xterm" : onX ? "skipped: xterm is not installed" : "skipped: no X server");
            return;
        }
        QProcess process;
        QElapsedTimer took;
        took.start();
        process.start(xterm, {u"-geometry"_qs, QString::number(columns) + u'x' + QString::number(rows),
                              u"-fa"_qs, u"monospace:pixelsize=13"_qs, u"-e"_qs, u"cat"_qs, path});
        const bool exited = process.waitForStarted(10'000) && process.waitForFinished(kStepTimeoutMs);
        const double seconds = double(took.elapsed()) / 1000;
        std::printf("%-44s %8.2f s %10.1f page/xterm time %.2f (target: at most 0.25)%s\n",
                    qPrintable(u"xterm: "_qs + label + u", to exit"_qs), seconds,
                    double(QFile(path).size()) / 1e6 / seconds, pageSeconds / seconds, exited ? "" : " (did not finish)");
        std::fflush(stdout);
    };
    besideXterm(u"cat of the same file"_qs, file, showFile(u"page: cat"_qs, file));

    // What `seq 1 5000000` prints (at the default size; scaled with it), as a file both show.
    {
        const QString numbers = folder.filePath(u"seq.txt"_qs);
        QFile out(numbers);
        QByteArray text;
        for (qint64 n = 1; n <= megabytes * 50'000; ++n)
            text += QByteArray::number(n) + '\n';
        text += kMarker.toLatin1() + '\n';
        if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size())
            return std::fprintf(stderr, "cannot write %s\n", qPrintable(numbers)), 1;
        out.close();
        const QString count = QString::number(megabytes * 50'000);
        besideXterm(u"seq 1 "_qs + count, numbers, showFile(u"page: seq 1 "_qs + count + u","_qs, numbers));
        QFile::remove(numbers);
    }
    std::fflush(stdout);

    // The stall rows, each file written just before it is shown and removed after.
    struct StallRow {
        QString label;
        QByteArray block; // empty: the mixed output
        qint64 count;     // blocks of 1 MB
    };
    const StallRow stallRows[] = {
        {u"stall: cat, ordinary output"_qs, {}, 10 * megabytes},
        {u"stall: cat, escapes (fills, colours)"_qs, escapeBlock(), 2 * megabytes},
        {u"stall: cat, one line"_qs, lineBlock(), megabytes},
    };
    for (const auto& row : stallRows) {
        const QString path = folder.filePath(u"stall.txt"_qs);
        const bool written = row.block.isEmpty()
                                 ? writeRepeated(path, mixedOutput(10).chopped(kMarker.size() + 1), row.count / 10)
                                 : writeRepeated(path, row.block, row.count);
        if (!written) return std::fprintf(stderr, "cannot write %s\n", qPrintable(path)), 1;
        showFile(row.label, path);
        QFile::remove(path);
    }

    // Key to echo: "x" and Backspace in turn at the prompt, 40 ms apart (a fast typist; keys closer
    // than a frame share the frame's paint), each timed to the paint with the cursor where the echo
    // puts it.
    terminal.sendInput(u"clear\r"_qs);
    runUntil([] { return false; }, 500);
    std::vector<double> echoes, modelEchoes, appSide;
    std::optional<qint64> echoedAt, modelEchoedAt;
    int expectedColumn = 0;
    application.painted = [&] {
        if (!echoedAt && terminal.cursor().column == expectedColumn) echoedAt = clock.nsecsElapsed();
    };
    QObject::connect(&terminal, &TerminalSurface::changed, &terminal, [&] {
        if (!modelEchoedAt && terminal.cursor().column == expectedColumn) modelEchoedAt = clock.nsecsElapsed();
    });
    const qint64 echoSamples = std::min(kEchoSamples, megabytes * 10);
    for (qint64 i = 0; i < echoSamples + 20; ++i) { // the first 20 warm up
        const bool type = i % 2 == 0;
        waitInLoop([] { return false; }, kKeyGapMs);
        expectedColumn = terminal.cursor().column + (type ? 1 : -1);
        echoedAt.reset();
        modelEchoedAt.reset();
        const qint64 start = clock.nsecsElapsed();
        QKeyEvent press(QEvent::KeyPress, type ? Qt::Key_X : Qt::Key_Backspace, Qt::NoModifier,
                        type ? u"x"_qs : u"\b"_qs);
        QApplication::sendEvent(&page->view(), &press);
        const qint64 handled = clock.nsecsElapsed(); // the key is on its way to the core
        if (!waitInLoop([&echoedAt] { return echoedAt.has_value(); }, 5'000)) {
            std::fprintf(stderr, "no echo of key %lld\n", static_cast<long long>(i));
            break;
        }
        if (i < 20) continue;
        echoes.push_back(double(*echoedAt - start) / 1e6);
        if (modelEchoedAt) {
            modelEchoes.push_back(double(*modelEchoedAt - start) / 1e6);
            // The program's own share: handling the key, then the echo from the screen model to the paint.
            appSide.push_back(double((handled - start) + (*echoedAt - *modelEchoedAt)) / 1e6);
        }
    }
    application.painted = nullptr;
    std::printf("%-44s %7.2f ms %10s p99 %.2f ms over %zu keys (target: 5 ms)\n", "key to echo painted, p50",
                percentile(echoes, 0.5), "-", percentile(echoes, 0.99), echoes.size());
    std::printf("%-44s %7.2f ms %10s p99 %.2f ms\n", "key to echo in the screen model, p50", percentile(modelEchoes, 0.5),
                "-", percentile(modelEchoes, 0.99));
    std::printf("%-44s %7.2f ms %10s p99 %.2f ms (key handled, then screen model to paint)\n",
                "key to echo app-side, p50", percentile(appSide, 0.5), "-", percentile(appSide, 0.99));
    std::fflush(stdout);
    return 0;
}
