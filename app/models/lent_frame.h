#pragma once

#include <QImage>

#include <functional>

// One frame the core lent for a display, seen as an image over the lent memory (no copy). The loan
// ends exactly once: by giveBack() or, at the latest, when the frame is destroyed. The image must
// not be used after that; copy() makes one that may outlive the loan.
class LentFrame {
public:
    using GiveBack = std::function<void()>;

    LentFrame(int display, QImage view, GiveBack giveBack);
    // Takes over `loan` and shows it as `view`.
    LentFrame(LentFrame&& loan, QImage view);
    ~LentFrame();
    LentFrame(LentFrame&& other) noexcept;
    LentFrame& operator=(LentFrame&& other) noexcept;
    LentFrame(const LentFrame&) = delete;
    LentFrame& operator=(const LentFrame&) = delete;

    int display() const { return _display; }
    bool isLent() const { return bool(_giveBack); }
    // Null once the loan ended.
    const QImage& image() const { return _view; }
    QImage copy() const;

    // Ends the loan; a failure to tell the core is logged, never thrown.
    void giveBack();

private:
    int _display = 0;
    QImage _view;
    GiveBack _giveBack;
};
