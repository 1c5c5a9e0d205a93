// The baseline of the start-up benchmark: a plain Qt window with one label, built with the same
// compiler and flags as the program.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QLabel window(QStringLiteral("Kestrune"));
    window.setWindowTitle(QStringLiteral("Bare window"));
    window.resize(1000, 700);
    window.show();
    return application.exec();
}
