#pragma once

#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

// The window's back-navigation interceptors: handlers registered under a name, the latest asked
// first. An entry is removed by name, and only by its owner when one is given, so a dialog that
// shares a name with a later one never removes the later one's handler.
class BackNavigation {
public:
    using Handler = std::function<bool()>; // true when the back navigation was consumed

    void add(const QString& name, Handler handler, const QObject* owner = nullptr);
    // Removes the entries of `name`; with an owner, only that owner's.
    void remove(const QString& name, const QObject* owner = nullptr);
    bool contains(const QString& name) const;
    // Offers a back navigation to the handlers, latest first; true when one consumed it.
    bool dispatch();

private:
    struct Entry {
        QString name;
        Handler handler;
        const QObject* owner;
    };
    std::vector<Entry> _entries;
};
