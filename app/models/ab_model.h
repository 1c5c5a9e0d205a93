#pragma once

#include "common/zelqs/record_json.h"
#include "models/forwarding_sub_model.h"
#include "observable.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One address book as the address-book dialogs see it.
struct BaseAb {
    static constexpr const char* kPersonalAddressBookName = "My address book";
    static constexpr const char* kLegacyAddressBookName = "Legacy address book";

    QString name;
    QStringList tagNames;

    bool isPersonal() const { return isPersonalName(name); }
    static bool isPersonalName(const QString& name) {
        return name == QLatin1String(kPersonalAddressBookName) || name == QLatin1String(kLegacyAddressBookName);
    }
};

// The address books. No book is synchronised with the account server yet: the model holds no book,
// and every change is refused.
class AbModel : public ForwardingSubModel {
public:
    void changePersonalHashPassword(const QString& id, const QString& hash) {
        forward(QStringLiteral("changePersonalHashPassword"),
                GlobalEvent{{"id", id.toStdString()}, {"hash", hash.toStdString()}});
    }

    // The name of the book the address-book tab shows.
    Observable<QString> currentName;

    // How many books the account has.
    virtual int addressBookCount() const { return 0; }
    // The current book, or a placeholder (no name, no tags) when none matches the current name.
    virtual BaseAb current() const { return {}; }
    // Names of the books the user may write: personal and legacy books, and writable shared ones.
    virtual QStringList addressBooksCanWrite() const { return {}; }
    // Adds peers (their JSON maps) to a book; none on success, otherwise the error text.
    virtual QCoro::Task<std::optional<QString>> addPeersTo(QList<zelqs::Json> /*peers*/, QString name) {
        co_return QStringLiteral("no such addressbook: ") + name;
    }
    // The note of a peer in the current book, "" when absent.
    virtual QString getPeerNote(const QString& /*id*/) const { return {}; }
    virtual QCoro::Task<bool> changeNote(QString /*id*/, QString /*note*/) { co_return false; }
    // Sets the password a shared book keeps for a peer ("" removes it); false for an unknown book.
    virtual QCoro::Task<bool> changeSharedPassword(QString /*abName*/, QString /*id*/, QString /*password*/) {
        co_return false;
    }

    // The shown name of a book: the built-in names are translated (through `tr`).
    template <typename Translate> static QString translatedName(const QString& name, Translate tr) {
        return BaseAb::isPersonalName(name) ? tr(name) : name;
    }
};
