#pragma once

#include <memory>

// A mutable holder of one value shared by an element and its owner (or several callbacks): whoever
// holds the wrapper sees every write at once.
template <typename T> struct SimpleWrapper {
    T value{};
};

template <typename T> using SharedWrapper = std::shared_ptr<SimpleWrapper<T>>;
