#pragma once
#include <QList>
#include <QUrl>
#include <optional>

namespace vantrelle {

class CaddyHost;

// What a drop on the caddy carries: its local files, or, when it has none, the first other
// link (which is only explained to the user, never fetched).
struct CaddyDrop {
    QList<QUrl> files;
    std::optional<QUrl> link;

    static CaddyDrop classify(const QList<QUrl>& urls);
    // Hands the drop to the host: every file in order, or the link. Whether the drop was taken:
    // when any file was; a link never is.
    bool deliver(CaddyHost& host) const;
};

} // namespace vantrelle
