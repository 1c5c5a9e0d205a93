#pragma once

#include "platform_export.h"

#include <QList>
#include <QMap>
#include <QObject>

#include <concepts>
#include <optional>
#include <utility>

// The signal half of the observable values; templates cannot carry signals themselves.
class KESTRUNE_PLATFORM_EXPORT ObservableBase : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // Emitted after the held value really changed; setting an equal value is silent.
    void changed();
};

namespace observable_detail {
template <typename T> bool differs(const T& a, const T& b) {
    if constexpr (std::equality_comparable<T>)
        return !(a == b);
    else
        return true; // values without equality always count as a change
}
} // namespace observable_detail

// One observable value of the window's state.
template <typename T> class Observable : public ObservableBase {
public:
    explicit Observable(T initial = T{}, QObject* parent = nullptr)
        : ObservableBase(parent), _value(std::move(initial)) {}

    const T& value() const { return _value; }

    // Returns whether the value changed (and `changed` was emitted).
    bool set(T value) {
        if (!observable_detail::differs(_value, value)) return false;
        _value = std::move(value);
        emit changed();
        return true;
    }

private:
    T _value;
};

// An observable list: every edit that changes the contents emits `changed` once.
template <typename T> class ObservableList : public ObservableBase {
public:
    explicit ObservableList(QList<T> initial = {}, QObject* parent = nullptr)
        : ObservableBase(parent), _items(std::move(initial)) {}

    const QList<T>& value() const { return _items; }
    qsizetype size() const { return _items.size(); }
    bool isEmpty() const { return _items.isEmpty(); }
    const T& at(qsizetype index) const { return _items.at(index); }

    bool set(QList<T> items) {
        if (!observable_detail::differs(_items, items)) return false;
        _items = std::move(items);
        emit changed();
        return true;
    }
    void append(T item) {
        _items.append(std::move(item));
        emit changed();
    }
    bool removeAt(qsizetype index) {
        if (index < 0 || index >= _items.size()) return false;
        _items.removeAt(index);
        emit changed();
        return true;
    }
    bool removeOne(const T& item) {
        if (!_items.removeOne(item)) return false;
        emit changed();
        return true;
    }
    void clear() {
        if (_items.isEmpty()) return;
        _items.clear();
        emit changed();
    }

private:
    QList<T> _items;
};

// An observable map from keys to values.
template <typename K, typename V> class ObservableMap : public ObservableBase {
public:
    explicit ObservableMap(QMap<K, V> initial = {}, QObject* parent = nullptr)
        : ObservableBase(parent), _entries(std::move(initial)) {}

    const QMap<K, V>& value() const { return _entries; }
    bool contains(const K& key) const { return _entries.contains(key); }
    std::optional<V> get(const K& key) const {
        const auto it = _entries.constFind(key);
        if (it == _entries.constEnd()) return std::nullopt;
        return *it;
    }

    bool insert(const K& key, V value) {
        const auto it = _entries.find(key);
        if (it != _entries.end()) {
            if (!observable_detail::differs(*it, value)) return false;
            *it = std::move(value);
        } else {
            _entries.insert(key, std::move(value));
        }
        emit changed();
        return true;
    }
    bool remove(const K& key) {
        if (_entries.remove(key) == 0) return false;
        emit changed();
        return true;
    }
    void clear() {
        if (_entries.isEmpty()) return;
        _entries.clear();
        emit changed();
    }

private:
    QMap<K, V> _entries;
};

// Calls `callback` with the current value now and again after every change, for as long as both the
// observable and `context` live. Prefer this over connecting to `changed` by hand: the first value is
// never forgotten.
template <typename O, typename F>
QMetaObject::Connection observe(const O& observable, const QObject* context, F callback) {
    callback(observable.value());
    const O* source = &observable;
    return QObject::connect(source, &ObservableBase::changed, context,
                            [source, callback]() mutable { callback(source->value()); });
}
