#pragma once

// Every toolbar action of the README editor, applied to its text view: to the selection as one
// undoable step, or, with nothing selected, to the attributes of what is typed next.

#include "core/RtfDocument.h"

#include <QPointer>
#include <QString>
#include <QTextEdit>

#include <functional>
#include <optional>

class QTextCharFormat;

namespace vantrelle {

class EditorBridge {
  public:
    enum class Style { bold, italic, underline, strike };

    // The text view acted on; every operation does nothing while it is absent or read-only.
    void setTextView(QTextEdit* view) { textView_ = view; }
    QTextEdit* textView() const { return textView_; }

    // Turns the style on unless all of the selection (or the typing attributes) has it.
    void toggle(Style style);

    // The application's font at that size, keeping bold and italic.
    void setSize(int halfPoints);

    // An ink, or the automatic colour for none.
    void setInk(std::optional<RtfColor> color);

    // Marks the selection as a link to `target`, or with none removes every link from it.
    void setLink(const std::optional<QString>& target);

    // The alignment of every paragraph the selection touches.
    void align(Qt::Alignment alignment);

  private:
    void edit(const std::function<void(QTextCharFormat&)>& change);
    bool has(Style style) const;

    QPointer<QTextEdit> textView_;
};

} // namespace vantrelle
