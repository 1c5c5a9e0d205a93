#pragma once

// Reads typed values off the front of a fuzz input.
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstring>

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : _data(data), _size(size) {}

    bool empty() const { return _size == 0; }
    std::uint8_t byte() {
        if (_size == 0) return 0;
        --_size;
        return *_data++;
    }
    template <typename T>
    T integer() {
        T value{};
        const auto n = std::min(sizeof value, _size);
        std::memcpy(&value, _data, n);
        _data += n;
        _size -= n;
        return value;
    }
    // Up to `max` bytes, its length taken from the input.
    QByteArray bytes(std::size_t max) {
        const auto n = std::min<std::size_t>({std::size_t(byte()) * 256 + byte(), max, _size});
        QByteArray out(reinterpret_cast<const char*>(_data), qsizetype(n));
        _data += n;
        _size -= n;
        return out;
    }
    QString text(std::size_t max) { return QString::fromUtf8(bytes(max)); }
    // What is left.
    QByteArray rest() {
        QByteArray out(reinterpret_cast<const char*>(_data), qsizetype(_size));
        _size = 0;
        return out;
    }

private:
    const std::uint8_t* _data;
    std::size_t _size;
};
