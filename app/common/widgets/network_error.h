#pragma once

class QWidget;
class WindowContext;

// The account views' network-error element: the tip (unless the account server answered with an
// error), a "Retry" button that refreshes the current user, and the user model's error text.
QWidget* netWorkErrorWidget(WindowContext* context);
