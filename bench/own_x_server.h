#pragma once

// An Xvfb of the bench's own, its display number read back through -displayfd: benchmarks that
// must see what a real X display costs (styling, painting, the flush to the server) run on it.
#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <unistd.h>

class OwnXServer {
public:
    // False when there is no Xvfb or it did not start.
    bool start(const QString& screen = QStringLiteral("1600x1000x24")) {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        int fds[2];
        if (program.isEmpty() || ::pipe(fds) != 0) return false;
        _process.start(program, {QStringLiteral("-displayfd"), QString::number(fds[1]), QStringLiteral("-screen"),
                                 QStringLiteral("0"), screen, QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        ::close(fds[1]);
        QByteArray number;
        char c = 0;
        while (_process.waitForStarted(5000) && ::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (number.isEmpty()) return false;
        _display = ":" + number;
        return true;
    }
    QByteArray display() const { return _display; }
    qint64 processId() const { return _process.processId(); }
    ~OwnXServer() {
        _process.terminate();
        _process.waitForFinished(3000);
    }

private:
    QProcess _process;
    QByteArray _display;
};
