#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QVBoxLayout;
class WindowContext;

// The help-card area of the home page: at most one card, the first that applies of new version,
// the core's error, install and upgrade; in an incoming-only build without a card, a Quit button.
// It follows the update address of the window's StateGlobal and is built again on every change.
class HomeHelpCards : public QWidget {
    Q_OBJECT
public:
    enum class Kind { none, newVersion, error, install, upgrade, quit };

    explicit HomeHelpCards(WindowContext* context, QWidget* parent = nullptr);

    // Starts the in-app update with the update address; empty: the Update button does nothing.
    std::function<void(const QString& updateUrl)> handleUpdate;

    Kind kind() const { return _kind; }
    QWidget* card() const { return _card; }
    bool isUpdateCardClosed() const { return _updateCardClosed; }
    const QString& errorText() const { return _errorText; }
    // Shows or removes the error card.
    void setErrorText(const QString& text);
    void rebuild();

signals:
    void rebuilt();

protected:
    void changeEvent(QEvent* event) override;

private:
    Kind chooseKind(const QString& updateUrl) const;
    QWidget* buildCard(Kind kind, const QString& updateUrl);
    QWidget* buildInstallCard(const QString& title, const QString& text, const QString& buttonText,
                              std::function<void()> onPressed, bool closeButton = false,
                              const QString& help = {}, const QString& link = {});
    QCoro::Task<> closeSubWindowsThen(std::function<void()> step);

    QPointer<WindowContext> _context;
    QVBoxLayout* _layout;
    QWidget* _card = nullptr;
    Kind _kind = Kind::none;
    QString _errorText;
    bool _updateCardClosed = false;
};
