#pragma once

#include <QWidget>

#include <vector>

// A QR code of a text, drawn black on white to fill a square of `side` pixels.
class QrCode : public QWidget {
    Q_OBJECT
public:
    QrCode(const QString& text, int side, QWidget* parent = nullptr);

    // Modules per row; 0 when the text could not be encoded.
    int moduleCount() const { return _width; }
    bool isDark(int x, int y) const { return _modules[std::size_t(y) * std::size_t(_width) + std::size_t(x)]; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _width = 0;
    std::vector<bool> _modules;
};
