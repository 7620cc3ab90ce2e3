/*
 * Lets code written against LibraryAccess run with no real storage: receiving and minting succeed
 * at once, and a test reads the calls back from public fields.
 */
#pragma once

// Stands in for the Library: records what it is handed and keeps the problem.

#include "app/Window/LibraryAccess.h"

#include <QList>

namespace vantrelle {

class FakeLibrary final : public LibraryAccess {
  public:
    // Grows in step with names, so the same index in both belongs to one call.
    QList<QByteArray> received;
    QList<std::optional<QString>> names;
    int minted = 0;

    bool receive(const QByteArray& file, const std::optional<QString>& name) override {
        received.append(file);
        names.append(name);
        return true;
    }
    std::optional<qsizetype> mint() override {
        ++minted;
        return 0;
    }
    std::optional<QString> problem() const override { return problem_; }
    void setProblem(const std::optional<QString>& sentence) override {
        // Setting an equal sentence again emits no signal.
        if (sentence == problem_) return;
        problem_ = sentence;
        emit problemChanged();
    }

  private:
    std::optional<QString> problem_;
};

} // namespace vantrelle
