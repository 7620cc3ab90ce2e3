#pragma once

// What a disk carries: its README and its attachments, within the disk's limits.
//
// Invariants, kept by every operation: the README is empty or starts with
// Format::rtfSignature; attachments are strictly ascending by the bytes of their names
// (so no two share a name); at most Format::maxEntries of them; README length plus the
// attachments' data lengths is at most Format::contentCapBytes (names do not count).
// A changing operation either completes or throws before anything has changed.

#include "core/Attachment.h"
#include "core/ByteReader.h"
#include "core/Bytes.h"
#include "core/SharedBytes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantrelle {

class Volume {
  public:
    // The empty volume: no README, no attachments.
    Volume() = default;

    const Bytes& readme() const noexcept { return readme_.bytes(); }
    // The same bytes, to share rather than copy: every copy of a volume holds one README.
    const SharedBytes& sharedReadme() const noexcept { return readme_; }
    const std::vector<Attachment>& attachments() const noexcept { return attachments_; }

    // README length plus the sum of the attachments' data lengths.
    std::size_t usedBytes() const noexcept;
    std::size_t freeBytes() const noexcept;
    bool isEmpty() const noexcept { return readme_.size() == 0 && attachments_.empty(); }

    // Adds a file, or replaces the attachment with the same name bytes; replacing is
    // allowed while the volume is full. Throws badName, tooManyFiles or diskFull.
    void put(std::string_view name, Bytes data, std::int64_t modified);
    // Removes every attachment whose name has the same bytes; true when one went. Never throws.
    bool remove(std::string_view name);
    void clear() noexcept;
    // The attachment with the same name bytes, or null. The pointer is valid until the
    // volume next changes.
    const Attachment* find(std::string_view name) const;

    // Replaces the README; empty bytes remove it. Throws badReadme or diskFull.
    void setReadme(Bytes bytes);

    // The README's text, read leniently as RTF: paragraphs joined by line feeds.
    std::string readmeText() const;
    // Sets the README to the RTF of plain text, one paragraph per line; empty text removes it.
    // Throws diskFull when it does not fit.
    void setReadmeText(std::string_view text);

    // The byte form: u32 README length, README, u16 count, then per attachment u8 name
    // length, name, i64 modified, u32 data length, data; little-endian.
    Bytes serialize() const;
    // SHA-256 of the byte form: the contents hash a hop carries.
    Hash32 hash() const;
    // Reads one volume and leaves the reader after its last byte; what follows is the
    // caller's concern. Every announced length is checked against the caps and against the
    // bytes that remain before anything is read or allocated for it.
    static Volume read(ByteReader& reader);

    // The name rules on a name's bytes; the first rule that fails decides. Throws badName.
    static void checkName(std::string_view name);

    // SHA-256 of the empty volume's byte form (six zero bytes).
    static const Hash32& emptyHash();

    bool operator==(const Volume&) const = default;

  private:
    // Gives the byte form to `put` in pieces, in order.
    template <typename Put> void writeForm(Put&& put) const;

    // Shared by every copy of the volume, as the README goes from the Library to the views
    // and the editor's reading thread; replaced whole, never changed in place.
    SharedBytes readme_;
    std::vector<Attachment> attachments_;
};

} // namespace vantrelle
