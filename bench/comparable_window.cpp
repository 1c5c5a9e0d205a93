// The second baseline of the start-up benchmark: a window that shows what the home page shows —
// a title row of icon buttons, the own-ID pane with the logo and the install card, the connection
// card, the peer-tab row and its empty list, the status line — in eight font sizes, two images,
// SVG icons and one style sheet, with no logic and no core. The program is measured against it as
// well as against the bare window: the difference is what the program does beyond drawing its page.
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// The # selectors match the object names given in the functions below, so a name changed on one
// side only loses its style without any error. Names have to be set before the window is shown,
// because Qt matches the rules when it first polishes a widget. The pixel sizes used are 11, 12,
// 13, 14, 16, 18, 19 and 20, which makes the eight font sizes.
constexpr auto kStyleSheet = R"(
QWidget#root { background: #ffffff; }
QFrame#titleBar { background: #f2f2f5; }
QFrame#leftPane { background: #f0f0f3; border-right: 1px solid #dcdce0; }
QFrame#connectCard { background: #f7f7f9; border: 1px solid #d0d0d5; border-radius: 12px; }
QFrame#installCard { background: #1f6ff5; border-radius: 8px; }
QFrame#installCard QLabel { color: white; }
QPushButton { background: #0071ff; color: white; border-radius: 4px; padding: 6px 16px; }
QPushButton#install { background: transparent; border: 1px solid white; font-size: 18px; }
QLineEdit { border: none; border-bottom: 1px solid #9a9aa0; font-size: 20px; background: transparent; }
QToolButton { border: none; padding: 4px; }
QToolButton:hover { background: #e4e4ea; border-radius: 4px; }
QLabel#title { font-size: 20px; font-weight: bold; }
QLabel#cardTitle { font-size: 19px; font-weight: bold; }
QLabel#appName { font-size: 16px; font-weight: bold; }
QLabel#caption { font-size: 11px; color: #6a6a70; }
QLabel#value { font-size: 20px; }
QLabel#body { font-size: 12px; color: #4a4a50; }
QLabel#tip { font-size: 13px; }
QLabel#status { font-size: 14px; }
QLabel#link { font-size: 14px; text-decoration: underline; }
QFrame#statusBar { border-top: 1px solid #dcdce0; }
)";

// The path points into the source tree and is fixed at build time: "settings" becomes
// assets/icons/settings.svg below it. A missing file gives an icon that draws nothing, not an
// error, so a misspelt name shows only on screen.
QIcon icon(const char* name) {
    return QIcon(QStringLiteral(KESTRUNE_SOURCE_DIR "/assets/icons/%1.svg").arg(QLatin1String(name)));
}

// The name picks the label's rule in the style sheet, and several labels may share one, as the two
// captions do. Wrapping is on by default; a caller that needs a single line turns it off
// afterwards.
QLabel* label(const QString& text, const char* name, QWidget* parent) {
    auto* widget = new QLabel(text, parent);
    widget->setObjectName(QLatin1String(name));
    widget->setWordWrap(true);
    return widget;
}

QToolButton* iconButton(const char* name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setIcon(icon(name));
    button->setIconSize({18, 18});
    return button;
}

// A row of widgets inside a frame of its own, as the page's rows are.
QFrame* row(QWidget* parent) {
    auto* frame = new QFrame(parent);
    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    // Callers reach the layout through frame->layout(), which is typed as QLayout and offers
    // addWidget but neither addStretch nor stretch factors. Where they need those they cast to
    // QHBoxLayout, which holds only as long as this function creates that type.
    return frame;
}

QWidget* titleBar(QWidget* parent) {
    auto* bar = new QFrame(parent);
    bar->setObjectName(QStringLiteral("titleBar"));
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(6, 2, 6, 2);
    auto* appIcon = new QLabel(bar);
    appIcon->setPixmap(QPixmap(QStringLiteral(KESTRUNE_SOURCE_DIR "/assets/icon_16.png")));
    layout->addWidget(appIcon);
    // Takes up the free width, so the four buttons sit at the right edge.
    layout->addStretch();
    for (const char* name : {"settings", "expand_more", "view_agenda", "close"}) layout->addWidget(iconButton(name, bar));
    return bar;
}

QWidget* leftPane(QWidget* parent) {
    auto* pane = new QFrame(parent);
    pane->setObjectName(QStringLiteral("leftPane"));
    pane->setFixedWidth(200);
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(12, 20, 12, 12);
    auto* brand = row(pane);
    auto* logo = new QLabel(brand);
    // The image is decoded at its full size and then smoothly scaled to 30 pixels high, so both
    // steps count in the measured start-up.
    logo->setPixmap(QPixmap(QStringLiteral(KESTRUNE_SOURCE_DIR "/assets/icon.png")).scaledToHeight(30, Qt::SmoothTransformation));
    brand->layout()->addWidget(logo);
    brand->layout()->addWidget(label(QStringLiteral("Kestrune"), "appName", brand));
    layout->addWidget(brand);
    layout->addWidget(label(QStringLiteral("Your Desktop"), "title", pane));
    layout->addWidget(label(QStringLiteral("Others can connect to this desktop with this ID and password."), "body", pane));
    // Each round adds two rows, a caption with one button and a value with two. The values are
    // fixed texts. Both pairs deduce to the same type, a pair of C strings, which the braced list
    // needs.
    for (const auto& [caption, value] : {std::pair{"ID", "745 604 627"}, std::pair{"One-time Password", "9rni5y"}}) {
        auto* captionRow = row(pane);
        captionRow->layout()->addWidget(label(QLatin1String(caption), "caption", captionRow));
        captionRow->layout()->addWidget(iconButton("more", captionRow));
        layout->addWidget(captionRow);
        auto* valueRow = row(pane);
        auto* shownValue = label(QLatin1String(value), "value", valueRow);
        // Undoes the wrapping set by label(), so that a value with spaces such as "745 604 627"
        // stays on one line beside its two buttons.
        shownValue->setWordWrap(false);
        valueRow->layout()->addWidget(shownValue);
        valueRow->layout()->addWidget(iconButton("refresh", valueRow));
        valueRow->layout()->addWidget(iconButton("edit", valueRow));
        layout->addWidget(valueRow);
    }
    // Pushes the install card to the bottom of the pane.
    layout->addStretch();
    auto* card = new QFrame(pane);
    card->setObjectName(QStringLiteral("installCard"));
    auto* cardLayout = new QVBoxLayout(card);
    auto* tip = label(QStringLiteral("Install the program for full remote access to this computer."), "tip", card);
    tip->setAlignment(Qt::AlignCenter);
    cardLayout->addWidget(tip);
    auto* install = new QPushButton(QStringLiteral("Install"), card);
    // The rule for this name is more specific than the general QPushButton one, so it replaces the
    // blue background and adds a border, while the white text and the padding still come from the
    // general rule.
    install->setObjectName(QStringLiteral("install"));
    cardLayout->addWidget(install);
    layout->addWidget(card);
    return pane;
}

QWidget* connectCard(QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("connectCard"));
    card->setMaximumWidth(320);
    auto* layout = new QVBoxLayout(card);
    auto* heading = row(card);
    heading->layout()->addWidget(label(QStringLiteral("Control Remote Desktop"), "cardTitle", heading));
    heading->layout()->addWidget(iconButton("help", heading));
    layout->addWidget(heading);
    auto* id = new QLineEdit(card);
    id->setPlaceholderText(QStringLiteral("Enter Remote ID"));
    layout->addWidget(id);
    auto* buttons = row(card);
    // Added ahead of the buttons, so that they end up at the right of the card.
    static_cast<QHBoxLayout*>(buttons->layout())->addStretch();
    buttons->layout()->addWidget(new QPushButton(QStringLiteral("Connect"), buttons));
    auto* more = new QPushButton(buttons);
    more->setIcon(icon("expand_more"));
    buttons->layout()->addWidget(more);
    layout->addWidget(buttons);
    return card;
}

// The peer tabs: the tab row and, per tab, a page with its empty-list notice (one shown).
QWidget* peerTabs(QWidget* parent) {
    auto* tabs = new QFrame(parent);
    auto* layout = new QVBoxLayout(tabs);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* tabRow = row(tabs);
    for (const char* name : {"clock", "star", "compass", "address_book", "monitor"})
        tabRow->layout()->addWidget(iconButton(name, tabRow));
    static_cast<QHBoxLayout*>(tabRow->layout())->addStretch();
    for (const char* name : {"search", "view_grid"}) tabRow->layout()->addWidget(iconButton(name, tabRow));
    layout->addWidget(tabRow);
    // The five rounds match the five tab icons above. All pages are built in full, with 5 x 6 = 30
    // placeholder frames in total, so the cost of creating the hidden ones is measured too.
    for (int page = 0; page < 5; ++page) {
        auto* scroll = new QScrollArea(tabs);
        scroll->setFrameShape(QFrame::NoFrame);
        // Lets the content grow to the size of the viewport; without it the content would keep its
        // own preferred size and the stretches around the notice would have no free height to
        // share.
        scroll->setWidgetResizable(true);
        auto* content = new QWidget(scroll);
        auto* contentLayout = new QVBoxLayout(content);
        for (int card = 0; card < 6; ++card) {
            auto* placeholder = new QFrame(content);
            placeholder->hide(); // the card slots a filled list would show
            contentLayout->addWidget(placeholder);
        }
        auto* face = new QLabel(content);
        // Asks for a finished 40 x 40 picture here, so the SVG is rendered while the page is being
        // built.
        face->setPixmap(icon("sad_face").pixmap(40, 40));
        face->setAlignment(Qt::AlignCenter);
        contentLayout->addStretch();
        contentLayout->addWidget(face);
        auto* empty = label(QStringLiteral("No recent sessions yet. Connect to a computer and it shows here."), "body", content);
        empty->setAlignment(Qt::AlignCenter);
        contentLayout->addWidget(empty);
        contentLayout->addStretch();
        // Comes after the content's layout is in place, as QScrollArea expects; the scroll area
        // owns the content from here on.
        scroll->setWidget(content);
        layout->addWidget(scroll, 1);
        // Page 0 is shown and pages 1 to 4 are hidden explicitly, so showing the window later does
        // not bring them up. A hidden widget takes no room in the layout, which leaves all the
        // height to page 0.
        scroll->setVisible(page == 0);
    }
    return tabs;
}

QWidget* statusBar(QWidget* parent) {
    auto* bar = new QFrame(parent);
    bar->setObjectName(QStringLiteral("statusBar"));
    auto* layout = new QHBoxLayout(bar);
    auto* dot = new QLabel(bar);
    dot->setFixedSize(8, 8);
    layout->addWidget(dot);
    layout->addWidget(label(QStringLiteral("Ready,"), "status", bar));
    layout->addWidget(label(QStringLiteral("set up your own server for a faster connection"), "link", bar));
    layout->addStretch();
    return bar;
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.setObjectName(QStringLiteral("root"));
    window.setWindowTitle(QStringLiteral("Comparable window"));
    // A style sheet on the top widget reaches all its descendants, so this one call styles the
    // page; the #root selector keeps the white background rule to the window itself.
    window.setStyleSheet(QLatin1String(kStyleSheet));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(titleBar(&window));
    auto* body = row(&window);
    body->layout()->addWidget(leftPane(body));
    auto* right = new QFrame(body);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->addWidget(connectCard(right));
    // Only the tabs have a stretch factor, so they take the spare height while the card and the
    // status line stay near their preferred heights.
    rightLayout->addWidget(peerTabs(right), 1);
    rightLayout->addWidget(statusBar(right));
    // The left pane is fixed at 200 pixels, so at the starting width of 800 this column gets what
    // is left, up to 600.
    static_cast<QHBoxLayout*>(body->layout())->addWidget(right, 1);
    layout->addWidget(body, 1);
    window.resize(800, 600);
    window.show();
    return application.exec();
}
