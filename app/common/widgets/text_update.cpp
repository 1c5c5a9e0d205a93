/*
 * Swaps a line edit's text and leaves the new text either fully selected or not selected at all.
 */
#include "text_update.h"

#include <QLineEdit>

void updateTextAndPreserveSelection(QLineEdit* edit, const QString& text) {
    if (!edit) return;
    const bool hadSelection =
        edit->hasSelectedText() && edit->selectionStart() >= 0 && edit->selectionLength() > 0;
    edit->setText(text);
    edit->deselect();
    if (hadSelection) edit->selectAll();
}
