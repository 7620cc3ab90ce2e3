#pragma once

// What the window asks of the Library: receiving a file's bytes, making a disk, and the one
// problem sentence the window shows. The window and its commands reach the Library only
// through this, so tests can stand in for it; `LibraryBridge` is the application's Library.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

namespace vantrelle {

class Library;

class LibraryAccess : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    // Takes a received file's bytes in; answers whether they were taken. Failures are told
    // through `problem` by the Library itself, naming the file when `name` is given.
    virtual bool receive(const QByteArray& file, const std::optional<QString>& name) = 0;
    // Makes a new disk at the front of the caddy; its index, or none when nothing was made.
    virtual std::optional<qsizetype> mint() = 0;

    // The sentence the window's one alert shows. A later problem replaces an earlier one.
    virtual std::optional<QString> problem() const = 0;
    virtual void setProblem(const std::optional<QString>& sentence) = 0;

  signals:
    void problemChanged();
};

// The application's Library.
class LibraryBridge final : public LibraryAccess {
    Q_OBJECT
  public:
    explicit LibraryBridge(Library& library, QObject* parent = nullptr);

    bool receive(const QByteArray& file, const std::optional<QString>& name) override;
    std::optional<qsizetype> mint() override;
    std::optional<QString> problem() const override;
    void setProblem(const std::optional<QString>& sentence) override;

  private:
    Library& library_;
};

} // namespace vantrelle
