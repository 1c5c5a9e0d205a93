#pragma once

#include "observable.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>

class OverlayDialogManager;
class WindowContext;

// The window's copy of the stored local keyboard layout type: "ISO", "Not ISO", or anything else
// (usually empty) while undecided.
Observable<QString>& kbLayoutType(WindowContext* context);

// "Windows" for a "Mac OS" peer (a layout choice is needed), "" for every other peer.
QString getLocalPlatformForKBLayoutType(const QString& peerPlatform);
// "assets/kb_layout_iso.svg" or "assets/kb_layout_not_iso.svg"; "" for any other type.
QString kbLayoutPicture(const QString& type);

// Shows the chooser when the peer needs a layout choice and none is stored yet.
void showKBLayoutTypeChooserIfNeeded(WindowContext* context, const QString& peerPlatform,
                                     OverlayDialogManager* dialogManager);
// Always shows the chooser; choosing a type keeps it open, "Close" or Escape closes it.
void showKBLayoutTypeChooser(WindowContext* context, const QString& localPlatform,
                             OverlayDialogManager* dialogManager);

// The two layout choices side by side, each a picture and a radio button; the choice in `current`
// is highlighted. `setValue` stores a type and answers whether the store kept it.
class KBLayoutTypeChooser : public QWidget {
    Q_OBJECT
public:
    using SetValue = std::function<QCoro::Task<bool>(QString type)>;
    KBLayoutTypeChooser(Observable<QString>& current, SetValue setValue, QWidget* parent = nullptr);

    // What pressing the picture, the text or the radio button of `type` does.
    QCoro::Task<> choose(QString type);

private:
    Observable<QString>& _current;
    SetValue _setValue;
};
