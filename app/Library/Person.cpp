/*
 * Hashes a person over the five fields its equality compares, taking the key as a view of raw
 * bytes.
 */
#include "app/Library/Person.h"

#include <QHashFunctions>

namespace vantrelle {

size_t qHash(const Person& person, size_t seed) noexcept {
    const auto& bytes = person.key.bytes();
    QByteArrayView key(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    return qHashMulti(seed, person.id, person.name, person.emails, key, person.onCard);
}

} // namespace vantrelle
