#pragma once

// The sheet that lists everyone who has held a disk, the maker first and the current holder
// last, each with the time they got it and one line on what they did with it. It reads the
// disk, the user's key and the contact book, and changes nothing.

#include "core/Disk.h"

#include <QDialog>

#include <functional>

namespace vantrelle {

class Library;

class HistorySheet : public QDialog {
    Q_OBJECT

  public:
    // `onDone` dismisses the sheet for its owner; "Done" runs it, then closes the sheet.
    HistorySheet(const Library& library, const Disk& disk, std::function<void()> onDone,
                 QWidget* parent = nullptr);

  private:
    std::function<void()> onDone_;
};

} // namespace vantrelle
