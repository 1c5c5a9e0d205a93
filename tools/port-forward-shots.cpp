// Renders the port-forward page offscreen to PNG files, in light and dark theme, to look at it:
// without rules, with three rules, with a refused rule, and the RDP variant. Runs on the stand-in
// core of the build. Usage: port-forward-shots <output folder>
#include "shot_sections.h"
#include "desktop/pages/port_forward_page.h"
#include "shot_support.h"

#include <QDir>
#include <QLineEdit>
#include <QTcpServer>
#include <QTest>


namespace {

void fill(PortForwardPage* page, const QString& local, const QString& host, const QString& remote) {
    page->findChild<QLineEdit*>(u"localPortField"_qs)->setText(local);
    page->findChild<QLineEdit*>(u"remoteHostField"_qs)->setText(host);
    page->findChild<QLineEdit*>(u"remotePortField"_qs)->setText(remote);
}

void shoot(Brightness brightness, const QDir& out) {
    Engine engine{{}};
    auto context = shots::startWindow(engine, brightness, u"port forward"_qs);
    QWidget* view = engine.view();
    view->resize(900, 560);
    view->show();
    const auto save = [view, &out, brightness](const QString& name) {
        shots::saveShot(view, out, u"port-forward-"_qs + name, shots::themeName(brightness), 300);
    };
    const auto show = [view](QWidget* page) {
        for (auto* old : view->findChildren<PortForwardPage*>(QString(), Qt::FindDirectChildrenOnly))
            delete old;
        page->setParent(view);
        page->resize(view->size());
        page->show();
    };

    const QString peer = brightness == Brightness::dark ? u"400000902"_qs : u"400000901"_qs;
    auto* page = new PortForwardPage(context, {.id = peer});
    show(page);
    save(u"no-rules"_qs);

    QTcpServer blocker; // a port another program holds
    blocker.listen(QHostAddress::LocalHost);
    const int base = 40000 + int(brightness == Brightness::dark) * 100;
    fill(page, QString::number(base + 80), {}, u"80"_qs);
    shots::run(page->addRule());
    fill(page, QString::number(base + 22), u"build-server.lan"_qs, u"22"_qs);
    shots::run(page->addRule());
    fill(page, QString::number(base + 54), u"10.0.0.5"_qs, u"5432"_qs);
    shots::run(page->addRule());
    save(u"three-rules"_qs);

    fill(page, QString::number(blocker.serverPort()), u"localhost"_qs, u"8080"_qs);
    shots::run(page->addRule());
    save(u"error"_qs);

    show(new PortForwardPage(context, {.id = peer, .isRDP = true}));
    save(u"rdp"_qs);
}

} // namespace

// The whole tool; the screenshot tool all-shots calls it as one of its sections.
int portForwardShots(int argc, char** argv) {
    return shots::shootBothThemes(argc, argv, shoot);
}

#ifndef KESTRUNE_ALL_SHOTS
int main(int argc, char** argv) {
    return portForwardShots(argc, argv);
}
#endif
