#pragma once

// Whether the program a drag was dropped on took it. On X11, QDrag::exec returns as soon as the
// drop message has gone out, with the action of the receiver's last answer while the drag moved
// over it; the receiver says whether it took the drop only later, once it has handled it, in
// its XdndFinished message (which carries that answer from version 5 of the protocol on; an
// older receiver's says nothing, and counts as taking it). A drop on a window of this very
// application is answered before exec returns.
//
// Where the drop went is not looked for: it is read from what Qt sent. The display's RECORD
// extension, asked on a connection of our own, reports each message this application's
// connection sends to other programs' windows, with the number of the request that sent it:
// so whether Qt sent a drop at all, to which window (the one the message names, through the
// proxy it went to), and the protocol version it spoke with that window are known as Qt knew
// them, whatever lay under the pointer (the drag's own picture, windows that take no drops, a
// window manager's frames) and whatever buttons or wheels moved. A receiver's answers come to
// this application as the display's events, numbered with the last request the display had
// handled from it when it sent them; so an answer is set beside the drops by those numbers,
// and one that came before a drop was sent is never counted for it. To know that both streams
// are complete up to a point, a mark is sent to a window of our own: it is recorded, and comes
// back as an event, with the same number; everything up to the last mark seen both ways is
// taken in the order the display handled it.
//
// A drag Qt sent no drop for was never dropped (Escape, or let go where Qt found no receiver or
// one that had said no): it is told "not taken", and its file may go. A drop is held for the
// window it went to, and told that window's answer: answers from any other window say nothing
// of it. Answers name the window, not the drop: the drops a window holds are answered together,
// each told the answer all its answers gave, or nothing when they differ. A window that goes
// before it has answered (it is watched from the drop on) takes its drops with it: they are
// told nothing, and a later window with the same number starts afresh. Drops of drags this
// layer was not asked about (a text dragged out of an editor) are held too, told to nobody, so
// that their answers are never counted for another.
//
// When the display has no RECORD extension, refuses it, or stops reporting, nothing is known of
// a drag: it is told nothing, so its entry and its file stay. Left as it is: a window is watched
// from the moment its drop is read, a few milliseconds after Qt sent it, so one that went in
// between and was followed by a new window with its very number (which a program reuses only
// after it has used up all the others, or when it quits and the display gives its numbers to the
// next program) would be taken for it.
//
// On another display the drag's action is all there is: Wayland's Qt returns from exec only
// once the compositor has said the drop was finished or cancelled, but with the action agreed
// while the drag moved either way.

#include <QtCore/qnamespace.h>

#include <cstddef>
#include <functional>

namespace vantrelle::desktop {

// Starts listening for what the drag that is about to run sends and is answered; called before
// each drag's exec.
void watchDropAnswers();

// Gives `answered` whether the destination took the drag whose exec has just returned `action`:
// at once when the drop was on a window of this application, or when there is no X11 display
// to ask; otherwise once the display has said whether the drag was dropped (a moment later) and,
// if it was, once the window it was dropped on has answered, which it may never do. The
// receiver's answers do not say which drop they are for: while it holds several drops, they are
// told only once it has answered all of them, and only when all its answers agree; otherwise
// none is told. Called as soon as exec has returned, before the event loop runs again.
void awaitDropAnswer(Qt::DropAction action, std::function<void(bool taken)> answered);

// How many drags of this application wait to be told whether they were taken.
std::size_t dropsAwaitingAnswer();

} // namespace vantrelle::desktop
