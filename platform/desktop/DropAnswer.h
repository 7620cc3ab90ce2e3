#pragma once

// Whether the program a drag was dropped on took it. On X11, QDrag::exec returns as soon as the
// drop message has gone out, with the action of the receiver's last answer while the drag moved
// over it; the receiver says whether it took the drop only later, once it has handled it, in
// its XdndFinished message (which carries that answer from version 5 of the protocol on; an
// older receiver's says nothing, and counts as taking it). A drop on a window of this very
// application is answered before exec returns.
//
// On another display the drag's action is all there is: Wayland's Qt returns from exec only
// once the compositor has said the drop was finished or cancelled, but with the action agreed
// while the drag moved either way.

#include <QPointer>
#include <QtCore/qnamespace.h>

#include <cstddef>
#include <functional>

class QDrag;

namespace vantrelle::desktop {

// Starts listening for the receivers' answers about the drag that is about to run; called
// before each drag's exec, so that the receiver the drop goes to is known.
void watchDropAnswers();

// Gives `answered` whether the destination took `drag`, whose exec has just returned `action`
// (Qt may have let go of the drag by then): at once when the drop was on a window of this
// application, when the drag was never dropped, when there was no receiver or when the display
// tells nothing more; otherwise once the receiver has answered, which it may never do. The
// receiver's answers do not say which drop they are for: while it holds several drops, they are
// told only once it has answered all of them, and only when all its answers agree; otherwise
// none is told. Called as soon as exec has returned, before the event loop runs again.
void awaitDropAnswer(const QPointer<QDrag>& drag, Qt::DropAction action,
                     std::function<void(bool taken)> answered);

// How many drops of this application wait for their receiver's answer.
std::size_t dropsAwaitingAnswer();

} // namespace vantrelle::desktop
