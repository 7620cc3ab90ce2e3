// Contacts files edited by anyone: the reader takes any bytes without failing, and what it
// reads, written out and read again, gives the same entries in the same order.

#include "app/Library/ContactsFile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vantrelle;
    const std::vector<ContactsFile::Entry> entries =
        ContactsFile::parse(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    const std::vector<ContactsFile::Entry> again =
        ContactsFile::parse(ContactsFile::format(entries));
    if (again.size() != entries.size()) std::abort();
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (again[i].name != entries[i].name || !(again[i].key == entries[i].key)) std::abort();
    return 0;
}
