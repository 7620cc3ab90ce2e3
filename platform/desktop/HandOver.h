#pragma once

// Handing a file, a link or a mail to the desktop's own programs (xdg-open, xdg-email): run
// with the text as one argument each and never through a shell, watched until they say whether
// anything took it. Those programs report failure only by how they end and print their reason
// to the error output, where nobody looks: the caller hears of it and tells the user.
//
// While one is under way the pointer shows that the application is busy, since finding the
// program can take seconds. Such a program either returns once the opener it found has started,
// or runs that opener itself and returns when the user closes it: after `launchTime` it is taken
// to have opened something, the pointer is freed, and how it ends later is the opener's affair.

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>

namespace vantrelle::desktop {

inline constexpr std::chrono::milliseconds launchTime{15000};

// Runs `program` with `arguments` from the main thread; `failed` is called, unless `context` has
// gone by then, when the program could not be started, crashed, or ended with a failure within
// `launchTime`. The process belongs to the application and outlives it when still running.
void handOver(const QString& program, const QStringList& arguments, const QObject* context,
              std::function<void()> failed);

// Opens `url` with the desktop's program for its scheme or, for a local file, its type: what
// QDesktopServices::openUrl runs here (xdg-open with the URL), watched, where that only says
// whether xdg-open started.
void openUrl(const QUrl& url, const QObject* context, std::function<void()> failed);

} // namespace vantrelle::desktop
