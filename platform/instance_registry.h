#pragma once

#include "platform_export.h"

#include <QString>

#include <map>
#include <memory>
#include <stdexcept>
#include <typeindex>
#include <utility>

// Thrown by InstanceRegistry::find when nothing is registered under the type and tag: a caller error.
class KESTRUNE_PLATFORM_EXPORT InstanceNotRegistered : public std::runtime_error {
public:
    InstanceNotRegistered(const char* typeName, const QString& tag);
    const QString& tag() const { return _tag; }

private:
    QString _tag;
};

// Shared instances of one window, keyed by their type and a tag. Each window owns its own registry, so
// an instance put in one window is never found in another. Runs on the window's thread only.
class KESTRUNE_PLATFORM_EXPORT InstanceRegistry {
public:
    InstanceRegistry();
    ~InstanceRegistry();
    InstanceRegistry(const InstanceRegistry&) = delete;
    InstanceRegistry& operator=(const InstanceRegistry&) = delete;

    // Registers `instance`, replacing (and destroying) what was registered under the same type and tag.
    // A permanent instance survives `remove` without `force`.
    template <typename T>
    T& put(std::unique_ptr<T> instance, const QString& tag = {}, bool permanent = false) {
        auto& entry = _entries[Key{typeid(T), tag}];
        T& result = *instance;
        entry.instance = std::shared_ptr<void>(std::move(instance));
        entry.permanent = permanent;
        return result;
    }

    template <typename T> bool isRegistered(const QString& tag = {}) const {
        return _entries.contains(Key{typeid(T), tag});
    }

    template <typename T> T& find(const QString& tag = {}) const {
        const auto it = _entries.find(Key{typeid(T), tag});
        if (it == _entries.end()) throw InstanceNotRegistered(typeid(T).name(), tag);
        return *static_cast<T*>(it->second.instance.get());
    }

    template <typename T> T* findOrNull(const QString& tag = {}) const {
        const auto it = _entries.find(Key{typeid(T), tag});
        return it == _entries.end() ? nullptr : static_cast<T*>(it->second.instance.get());
    }

    // Removes and destroys the instance; returns whether one was removed. Removing nothing is harmless.
    template <typename T> bool remove(const QString& tag = {}, bool force = false) {
        const auto it = _entries.find(Key{typeid(T), tag});
        if (it == _entries.end() || (it->second.permanent && !force)) return false;
        // Destroy after the entry is gone, so a destructor that looks the tag up finds nothing.
        auto doomed = std::move(it->second.instance);
        _entries.erase(it);
        return true;
    }

    std::size_t size() const { return _entries.size(); }

private:
    struct Key {
        std::type_index type;
        QString tag;
        bool operator<(const Key& other) const {
            if (type != other.type) return type < other.type;
            return tag < other.tag;
        }
    };
    struct Entry {
        std::shared_ptr<void> instance;
        bool permanent = false;
    };
    std::map<Key, Entry> _entries;
};
