// Renders the terminal window offscreen to PNG files, in light and dark theme, to look at it: a
// shell after coloured output, a full-screen program, and the clipboard-write notice. Runs on the
// stand-in core of the build. Usage: terminal-shots <output folder>
#include "shot_sections.h"
#include "desktop/pages/terminal_page.h"
#include "desktop/screen/desktop_terminal_screen.h"
#include "models/desktop_tab_controller.h"
#include "models/terminal_model.h"
#include "shot_support.h"

#include <QDir>
#include <QTest>
#include <QVBoxLayout>

#include <cstdio>

namespace {

bool waitFor(const std::function<bool()>& done, int ms = 10000) {
    return QTest::qWaitFor(done, ms);
}

void shoot(Brightness brightness, const QDir& out) {
    Engine engine{{}};
    auto context = shots::startWindow(engine, brightness, u"terminal"_qs);
    QWidget* view = engine.view();
    view->resize(900, 560);
    const QString peer = brightness == Brightness::dark ? u"300000902"_qs : u"300000901"_qs;
    auto* screen = new DesktopTerminalScreen(context, {{"id", peer.toStdString()}}, view);
    auto layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(screen);
    view->show();
    auto* page = screen->selectedPage();
    if (!page || !waitFor([page] { return page->model().isOpened(); })) {
        std::fprintf(stderr, "the terminal did not open\n");
        return;
    }
    const auto save = [view, &out, brightness](const QString& name) {
        shots::saveShot(view, out, u"terminal-"_qs + name, shots::themeName(brightness), 400);
    };
    const auto type = [page](const QString& text) { page->model().terminal().sendInput(text); };
    const auto screenHas = [page](const QString& needle) {
        return waitFor([page, needle] {
            auto& terminal = page->model().terminal();
            for (int line = 0; line < terminal.rows(); ++line)
                if (terminal.lineText(line).contains(needle)) return true;
            return false;
        });
    };
    type(
        u"clear; mkdir -p docs; touch notes.txt run.sh; chmod +x run.sh; ls --color=always -F; "
        "printf '\\033[1mbold\\033[0m \\033[3mitalic\\033[0m \\033[4munderline\\033[0m "
        "\\033[7mreverse\\033[0m "
        "\\033[9mstrike\\033[0m\\n'; for c in 31 32 33 34 35 36; do printf \"\\033[${c}m colour $c "
        "\\033[0m\"; done; "
        "printf '\\n\\033[48;2;40;120;200m true colour \\033[0m 中文 wide, e\u0301 combined\\n'; echo SHOT$((1))\r"_qs);
    screenHas(u"SHOT1"_qs);
    save(u"shell"_qs);

    type(u"top -d 1\r"_qs);
    screenHas(u"PID"_qs);
    save(u"full-screen"_qs);
    type(u"q"_qs);
    QTest::qWait(1500); // top reads its keys itself: let it end before the shell gets the next line

    // A remote program copies text: with the setting never decided the window asks first.
    type(u"clear; printf '\\033]52;c;%s\\a' $(printf 'copied from the peer' | base64); echo SHOT$((2))\r"_qs);
    screenHas(u"SHOT2"_qs);
    save(u"clipboard-notice"_qs);
}

} // namespace

// The whole tool; the screenshot tool all-shots calls it as one of its sections.
int terminalShots(int argc, char** argv) {
    return shots::shootBothThemes(argc, argv, shoot);
}

#ifndef KESTRUNE_ALL_SHOTS
int main(int argc, char** argv) {
    return terminalShots(argc, argv);
}
#endif
