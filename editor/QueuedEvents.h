#pragma once

// Has the framework handle the window-system events it has already read but
// left unhandled. On X11 the framework handles the events of its connection
// when the connection's socket has data; events that the X library reads
// while it waits for an answer elsewhere (a window destroyed and
// synchronised, a repaint looking for its completion, a pointer query) stay
// in the library's queue until more data arrives, often the next mouse
// move: the area a closed menu uncovered keeps the menu's picture, a host
// keeps a plug-in's window clipped to its last size. Does nothing when
// nothing waits, and elsewhere than on X11. Message thread only, outside
// the handling of any event.
void deliverQueuedEvents();

// Whether any such event waits. Message thread only.
bool eventsQueued();
