/*
 * Passes each request from the window straight to the one Library, held by reference and so
 * required to outlive the bridge; no answer is cached here.
 */
#include "app/Window/LibraryAccess.h"

#include "app/Library/Library.h"

namespace vantrelle {

LibraryBridge::LibraryBridge(Library& library, QObject* parent)
    : LibraryAccess(parent), library_(library) {
    // Joined signal to signal, so listeners hear whatever makes the Library emit.
    connect(&library_, &Library::problemChanged, this, &LibraryAccess::problemChanged);
}

bool LibraryBridge::receive(const QByteArray& file, const std::optional<QString>& name) {
    return library_.receive(file, name);
}

std::optional<qsizetype> LibraryBridge::mint() {
    return library_.mint();
}

std::optional<QString> LibraryBridge::problem() const {
    return library_.problem();
}

void LibraryBridge::setProblem(const std::optional<QString>& sentence) {
    library_.setProblem(sentence);
}

} // namespace vantrelle
