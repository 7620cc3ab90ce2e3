/*
 * Keeps what it is given and blocks only its parent window; the Library is held by reference and
 * must outlive it.
 */
#include "app/Window/SendSheet.h"

namespace vantrelle {

SendSheet::SendSheet(Library& library, QString diskId, std::optional<Person> initialRecipient,
                     QWidget* parent)
    : QDialog(parent), library_(library), diskId_(std::move(diskId)),
      initialRecipient_(std::move(initialRecipient)) {
    setObjectName(QStringLiteral("sendSheet"));
    setWindowModality(Qt::WindowModal);
}

} // namespace vantrelle
