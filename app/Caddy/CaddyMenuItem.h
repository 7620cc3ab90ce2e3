#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMenu;
class QWidget;

namespace vantrelle {

// One entry of the caddy's context menu, as the host describes it: a submenu when it has
// children (its own action is then never used), else an entry that runs `action` when chosen,
// or a disabled one without an action.
struct CaddyMenuItem {
    std::string title;
    std::vector<CaddyMenuItem> children;
    std::function<void()> action;

    // The menu of `items`, in order. The entries hold their actions for the menu's lifetime.
    static std::unique_ptr<QMenu> menu(const std::vector<CaddyMenuItem>& items,
                                       QWidget* parent = nullptr);
};

} // namespace vantrelle
