#include "ui/window_menu.h"

namespace qrw {

WindowMenu::WindowMenu(QWidget& window) : window_(window), menu_(&window)
{
    window_.setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(&window_, &QWidget::customContextMenuRequested, &menu_,
                     [this](const QPoint& at) { menu_.popup(window_.mapToGlobal(at)); });
}

QAction* WindowMenu::add(const UiText& text, const QKeySequence& shortcut,
                         std::function<void()> triggered)
{
    auto* action = new QAction(text.chinese.toString(), &window_);
    action->setShortcut(shortcut);
    // The shortcut acts whenever the main window is active, menu open or not.
    action->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(action, &QAction::triggered, &window_,
                     [run = std::move(triggered)] { run(); });
    window_.addAction(action);
    menu_.addAction(action);
    texts_.push_back(text);
    return action;
}

void WindowMenu::share_shortcuts(QWidget& other) const
{
    // A window shortcut fires while any widget its action was added to is in
    // the active window; the actions stay the main window's.
    other.addActions(menu_.actions());
}

void WindowMenu::retranslate(bool chinese)
{
    const QList<QAction*> entries = menu_.actions();
    for (qsizetype i = 0; i < entries.size(); ++i)
        entries[i]->setText(texts_[static_cast<std::size_t>(i)].in(chinese));
}

} // namespace qrw
