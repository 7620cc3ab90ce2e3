/*
 * Sorts the URLs of a drop into local files or a single link, then reports them to the host.
 */
#include "app/Caddy/CaddyDrop.h"

#include "app/Caddy/CaddyHost.h"

namespace vantrelle {

CaddyDrop CaddyDrop::classify(const QList<QUrl>& urls) {
    CaddyDrop drop;
    for (const QUrl& url : urls)
        if (url.isLocalFile()) drop.files.append(url);
    if (drop.files.isEmpty()) {
        for (const QUrl& url : urls) {
            if (!url.isValid() || url.isEmpty()) continue;
            drop.link = url;
            break;
        }
    }
    return drop;
}

// The host's call stands left of the ||, since the other order would skip the remaining files once
// one was taken.
bool CaddyDrop::deliver(CaddyHost& host) const {
    bool taken = false;
    // Every file is offered, also after one was taken.
    for (const QUrl& file : files) taken = host.onDropFile(file) || taken;
    if (files.isEmpty() && link) host.onDropLink(*link);
    return taken;
}

} // namespace vantrelle
