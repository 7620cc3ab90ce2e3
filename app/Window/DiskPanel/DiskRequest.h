#pragma once

// A command for the disk in hand that the main view hands to the disk panel: the toolbar's
// "Send", the caddy's context menu and a double click on the label set it; the disk panel
// clears it before it acts. While no disk panel is on screen a request waits for one.

#include "app/Library/Person.h"

#include <QObject>

#include <optional>

namespace vantrelle {

struct DiskRequest {
    enum class Kind { send, attach, label, history };

    Kind kind;
    // Only for `send`: the person to send to first, when there is one.
    std::optional<Person> to;

    friend bool operator==(const DiskRequest&, const DiskRequest&) = default;
};

// The one pending request, shared by the main view and the disk panel: either side writes
// it, and both hear when it changes.
class DiskRequestSlot final : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    const std::optional<DiskRequest>& value() const { return value_; }

    void set(const std::optional<DiskRequest>& request) {
        if (request == value_) return;
        value_ = request;
        emit changed();
    }

  signals:
    void changed();

  private:
    std::optional<DiskRequest> value_;
};

} // namespace vantrelle
