#pragma once

#include "theme_mode.h"

#include <QObject>

// The brightness the operating system asks applications to use. Windows: the user's
// "AppsUseLightTheme" setting; elsewhere: whether Qt's application palette is dark.
Brightness readPlatformBrightness();

// Reports changes of the platform brightness: the toolkit tells every application of palette and theme
// changes, and the brightness is read again then. One per window, owned by its WindowUi.
class PlatformBrightness : public QObject {
    Q_OBJECT
public:
    explicit PlatformBrightness(QObject* parent = nullptr);

    Brightness value() const { return _value; }
    // Reads the brightness again; emits `changed` when it differs.
    void refresh();

signals:
    void changed(Brightness brightness);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Brightness _value;
};
