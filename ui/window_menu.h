#pragma once
// The main window's context menu: one entry per extra window or function,
// each a QAction owned by the window and added to it, so that its shortcut
// works with the menu closed, and its text taken from the language table.

#include "ui/language.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QWidget>
#include <functional>
#include <vector>

namespace qrw {

class WindowMenu {
public:
    // Right-clicking the window, or any part of it without a menu of its own,
    // pops up the entries in the order they were added.
    explicit WindowMenu(QWidget& window);

    // Adds an entry that runs `triggered`; its text follows the language.
    QAction* add(const UiText& text, const QKeySequence& shortcut, std::function<void()> triggered);

    // Sets every entry's text in the chosen language.
    void retranslate(bool chinese);

    // Makes the entries' shortcuts work also while `other` (a window of its
    // own, such as the link monitor or the trend) is the active window.
    void share_shortcuts(QWidget& other) const;

    QMenu& menu() { return menu_; }

private:
    QWidget& window_;
    QMenu menu_;
    std::vector<UiText> texts_;
};

} // namespace qrw
