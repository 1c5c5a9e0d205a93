#pragma once

class QLabel;
class QWidget;

// What a screen reader is told of controls that are drawn rather than native.

// `tab` is one page tab of a tab bar: role page tab, its accessible name (else a button's text),
// selected while a checkable button is checked or the widget's "selected" property holds; pressing
// it clicks a button. Tabs drawn as check boxes or plain boxes read wrong.
void exposeAsPageTab(QWidget* tab);

// `link` is a link: role link, named by its text; pressing it is Enter on it.
void exposeAsLink(QLabel* link);
