/*
 * Supplies SessionPlaceholderScreen with two callbacks: one turns an argument map into a
 * FileManagerPage, the other decides whether a group of pages may close. The close check is a
 * coroutine that can suspend on a dialog, so it holds the context and the pages through QPointer
 * and reads null for whatever is destroyed meanwhile.
 */
#include "desktop/screen/desktop_file_transfer_screen.h"

#include "desktop/pages/file_manager_page.h"
#include "desktop/pages/file_transfer_dialogs.h"
#include "models/event_fields.h"
#include "window_context.h"
#include "window_ui.h"

namespace {
using Json = nlohmann::ordered_json;

constexpr auto* textOf = &event_fields::textField;

// Before pages go: running transfers stop only when the user agrees; a single page then asks its
// end-of-connection note, which may keep it.
QCoro::Task<bool> confirmCloseFileTransfers(QPointer<WindowContext> context, QList<QPointer<QWidget>> pages) {
    // Summed over the group so that one question covers it: pages with 2 and 1 running transfers
    // ask once, with 3. Destroyed pages and other widget types fail the cast and add nothing.
    int running = 0;
    for (const auto& page : pages)
        if (auto* files = qobject_cast<FileManagerPage*>(page.data())) running += files->runningTransfers();
    if (running > 0 && context && context->ui()) {
        const bool stop = co_await confirmStopTransfers(context->ui()->dialogManager(), running);
        if (!stop) co_return false;
    }
    if (pages.size() != 1) co_return true;
    // Looked up only after the first question, since the page may have gone while that was open; a
    // null page has nothing left to keep.
    QPointer<FileManagerPage> page = qobject_cast<FileManagerPage*>(pages.front().data());
    if (!page) co_return true;
    const bool keep = co_await page->closeNoteCancelled();
    co_return !keep;
}
} // namespace

DesktopFileTransferScreen::DesktopFileTransferScreen(WindowContext* context, Json params, QWidget* parent)
    : SessionPlaceholderScreen(
          context, WindowType::FileTransfer, std::move(params), parent,
          [context](const Json& arguments, QWidget* pageView) -> QWidget* {
              FileManagerPageArgs args;
              args.id = textOf(arguments, "id").value_or(QString());
              args.password = textOf(arguments, "password");
              args.isSharedPassword = arguments.value("isSharedPassword", Json(false)) == Json(true);
              args.forceRelay = arguments.value("forceRelay", Json(false)) == Json(true);
              args.connToken = textOf(arguments, "connToken");
              return new FileManagerPage(context, std::move(args), pageView);
          },
          [guard = QPointer<WindowContext>(context)](QList<QPointer<QWidget>> pages) {
              return confirmCloseFileTransfers(guard, std::move(pages));
          }) {}
