#pragma once
#include <QUrl>
#include <string>
#include <vector>

#include "app/Caddy/CaddyMenuItem.h"

namespace vantrelle {

// What the caddy's view needs of the window that shows it: a selection both sides write, and
// the reports of what the user did. Every call comes on the main thread.
class CaddyHost {
  public:
    virtual ~CaddyHost() = default;

    // The selected index. The view writes every change the scene makes; while a disk is parked
    // aside the value may equal the number of disks (the gap after the last one), so check it
    // before using it as an index.
    virtual int selection() const = 0;
    virtual void setSelection(int index) = 0;

    // A disk was taken out; its index into the disks last given.
    virtual void onPickUp(int index) = 0;
    // The disk in hand is no longer in hand.
    virtual void onPutBack() = 0;
    // A file was dropped on the case; whether it was taken.
    virtual bool onDropFile(const QUrl& url) = 0;
    // A link that is not a file was dropped (the first of the drop).
    virtual void onDropLink(const QUrl& url) = 0;
    // The parked disk was dropped back: the complete new order of disk ids.
    virtual void onReorder(const std::vector<std::string>& ids) = 0;
    // The context menu's entries, asked for once the disk under the pointer is in hand.
    virtual std::vector<CaddyMenuItem> menu() = 0;
    // The user double-clicked the label of the disk in hand.
    virtual void onEditLabel() = 0;
};

} // namespace vantrelle
