#pragma once

class QLineEdit;
class QString;

// Replaces the text; when a non-empty selection was there, the whole new text is selected.
void updateTextAndPreserveSelection(QLineEdit* edit, const QString& text);
