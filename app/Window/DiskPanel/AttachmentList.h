#pragma once

// The attachments of the disk in hand, one row each in the disk's own order (by the bytes of
// the names): the desktop's icon for the file's type, the name (shortened in the middle when
// it does not fit) and the size. A double click opens a file; each row's context menu offers
// "Open", "Save As…" and "Remove from Disk". The list only shows and forwards: the disk panel
// does what the user asks for.

#include "core/Attachment.h"

#include <QIcon>
#include <QTreeWidget>

#include <string>
#include <vector>

namespace vantrelle {

class AttachmentList final : public QTreeWidget {
    Q_OBJECT
  public:
    explicit AttachmentList(QWidget* parent = nullptr);

    // Shows these attachments in place of the rows shown so far, keeping the current row
    // when its name is still there, and the scrolled place.
    void showAttachments(const std::vector<Attachment>& attachments);

    // The attachment name (its UTF-8 bytes) of a row.
    static std::string nameOf(const QTreeWidgetItem& row);
    // The desktop's icon for the type the name's extension names, or plain data's.
    static QIcon iconFor(const QString& name);
    // The size as the desktop writes file sizes, in the user's locale.
    static QString sizeText(std::size_t bytes);

    // The row's context menu, made for it and not yet shown; it deletes itself once closed.
    QMenu* menuFor(QTreeWidgetItem& row);

  signals:
    void opening(const std::string& name);
    void savingAs(const std::string& name);
    void removing(const std::string& name);
};

} // namespace vantrelle
