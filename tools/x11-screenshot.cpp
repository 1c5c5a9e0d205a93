// Writes a PNG of the whole X screen: used by the run command under Xvfb.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: x11-screenshot <file.png>\n");
        return 2;
    }
    const auto screen = QGuiApplication::primaryScreen();
    if (!screen || !screen->grabWindow(0).save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "x11-screenshot: could not grab the screen into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
