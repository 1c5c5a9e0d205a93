#pragma once

// An Xvfb of the bench's own, its display number read back through -displayfd: benchmarks that
// must see what a real X display costs (styling, painting, the flush to the server) run on it.
#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <unistd.h>

class OwnXServer {
public:
    // False when there is no Xvfb or it did not start.
    bool start(const QString& screen = QStringLiteral("1600x1000x24")) {
        return start(QStringLiteral("Xvfb"),
                     {QStringLiteral("-screen"), QStringLiteral("0"), screen, QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    }
    // `program` (a name on PATH or a path), an X server that takes -displayfd, with `arguments`; it
    // takes a display number no other server holds. False when it is missing or did not start.
    bool start(const QString& program, const QStringList& arguments) {
        const QString path = QStandardPaths::findExecutable(program);
        int fds[2];
        if (path.isEmpty() || ::pipe(fds) != 0) return false;
        _process.start(path, QStringList{QStringLiteral("-displayfd"), QString::number(fds[1])} + arguments);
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
